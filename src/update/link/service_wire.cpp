/*
 * Carries the two service interfaces over an IpcConnection in both directions. A handler checks
 * the number and types of its arguments, calls the implementation and answers through the
 * responder held by the reply callback. The proxies pack the same arguments in the same order, and
 * check the returned values before handing them to the caller. Nothing but these checks ties a
 * handler to its proxy method, so the value lists of both must change together.
 */
#include "update/link/service_wire.h"

namespace kavor {

namespace {

IpcValue bytes(std::string_view data) { return IpcBytes{std::vector<uint8_t>(data.begin(), data.end())}; }

std::string text(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

// Both forms hold two values, with the status second, because FetchingProxy::get refuses any other
// count. A 404 travels as an absent value and 404.
IpcValues fetchReply(const FetchAnswer& a) {
  // Data travels with status 200 only.
  if (a.status == 200 && a.data) return {bytes(*a.data), a.status};
  return {IpcAbsent{}, a.status};
}

// A handler whose arguments do not have the declared types answers an error.
using Handler = IpcConnection::Handler;

}  // namespace

IpcConnection::Handlers ServiceWire::serve(std::shared_ptr<KavorFetching> fetching) {
  IpcConnection::Handlers h;
  // Capturing the shared pointer keeps the implementation alive as long as the handler exists. The
  // responder is copied into the reply callback, so the answer may come after the handler has
  // returned.
  h[get] = [fetching](IpcValues a, IpcConnection::Responder r) {
    // The count must be tested first, since the other conditions index the list; the type tests in
    // turn make the dereferences below valid.
    if (a.size() != 3 || !ipcText(a[0]) || !ipcBool(a[1]) || !ipcInteger(a[2])) return r.fail("bad arguments");
    fetching->get(*ipcText(a[0]), *ipcBool(a[1]), *ipcInteger(a[2]), [r](FetchAnswer answer) { r.reply(fetchReply(answer)); });
  };
  return h;
}

IpcConnection::Handlers ServiceWire::serve(std::shared_ptr<KavorInstalling> s) {
  IpcConnection::Handlers h;
  h[check] = [s](IpcValues a, IpcConnection::Responder r) {
    if (a.size() != 1 || !ipcBool(a[0])) return r.fail("bad arguments");
    // The JSON goes out as bytes, not as text, and InstallingProxy::checkWithForce accepts only
    // bytes.
    s->checkWithForce(*ipcBool(a[0]), [r](std::string json) { r.reply({bytes(json)}); });
  };
  h[install] = [s](IpcValues a, IpcConnection::Responder r) {
    if (a.size() != 2 || !ipcInteger(a[0]) || !ipcBool(a[1])) return r.fail("bad arguments");
    s->installWithBuild(*ipcInteger(a[0]), *ipcBool(a[1]), [r](bool ok) { r.reply({ok}); });
  };
  h[removeOldFont] = [s](IpcValues a, IpcConnection::Responder r) {
    if (!a.empty()) return r.fail("bad arguments");
    s->removeOldFont([r](bool ok) { r.reply({ok}); });
  };
  h[restorePrevious] = [s](IpcValues a, IpcConnection::Responder r) {
    if (!a.empty()) return r.fail("bad arguments");
    s->restorePrevious([r](int64_t build) { r.reply({build}); });
  };
  h[reconcileOldFolder] = [s](IpcValues a, IpcConnection::Responder r) {
    if (!a.empty()) return r.fail("bad arguments");
    s->reconcileOldFolder([r](bool ok) { r.reply({ok}); });
  };
  h[keepPicture] = [s](IpcValues a, IpcConnection::Responder r) {
    if (a.size() != 2 || !ipcBytes(a[0]) || !ipcText(a[1])) return r.fail("bad arguments");
    s->keepPicture(text(*ipcBytes(a[0])), *ipcText(a[1]), [r](std::optional<std::string> name) {
      if (name) {
        r.reply({*name});
      } else {
        // "No name" is sent as one absent value, so the proxy can tell it from a malformed reply,
        // which counts as a failed call.
        r.reply({IpcAbsent{}});
      }
    });
  };
  h[revealPictures] = [s](IpcValues a, IpcConnection::Responder r) {
    if (a.size() != 1 || !ipcTexts(a[0])) return r.fail("bad arguments");
    s->revealPictures(*ipcTexts(a[0]), [r](bool ok) { r.reply({ok}); });
  };
  return h;
}

void FetchingProxy::get(const std::string& path, bool counted, int64_t limit, std::function<void(FetchAnswer)> reply) {
  connection_->call(ServiceWire::get, {path, counted, limit}, ServiceWire::fetchTimeout,
                    [reply = std::move(reply)](std::optional<IpcValues> v) {
                      // Starts as "no answer" and stays so when the call fails, the count is not
                      // two or the status is no integer.
                      FetchAnswer answer;
                      if (v && v->size() == 2 && ipcInteger((*v)[1])) {
                        answer.status = *ipcInteger((*v)[1]);
                        // Data beside any other status is dropped. A 200 whose first value is not
                        // bytes keeps its status but has no data.
                        if (auto b = ipcBytes((*v)[0]); b && answer.status == 200) answer.data = text(*b);
                      }
                      reply(std::move(answer));
                    });
}

// `answer` must return true exactly when it has called the reply: false makes the failure action
// run, so replying and then returning false would answer twice. The callback holds its own copy of
// failed_ instead of `this`, so it does not depend on the proxy still existing.
void InstallingProxy::send(const char* method, IpcValues arguments, std::chrono::milliseconds timeout,
                           std::function<bool(const IpcValues&)> answer) {
  connection_->call(method, std::move(arguments), timeout,
                    [answer = std::move(answer), failed = failed_](std::optional<IpcValues> v) {
                      // A reply of the wrong shape counts as a failed call.
                      if (v && answer(*v)) return;
                      if (failed) failed();
                    });
}

void InstallingProxy::checkWithForce(bool force, std::function<void(std::string)> reply) {
  send(ServiceWire::check, {force}, ServiceWire::installTimeout, [reply](const IpcValues& v) {
    if (v.size() != 1 || !ipcBytes(v[0])) return false;
    reply(text(*ipcBytes(v[0])));
    return true;
  });
}

namespace {
// Builds the answer check for operations that return one boolean. A false from the peer is a valid
// answer and reaches the reply; only a wrong count or type leads to the failure action.
std::function<bool(const IpcValues&)> boolAnswer(std::function<void(bool)> reply) {
  return [reply = std::move(reply)](const IpcValues& v) {
    if (v.size() != 1 || !ipcBool(v[0])) return false;
    reply(*ipcBool(v[0]));
    return true;
  };
}
}  // namespace

void InstallingProxy::installWithBuild(int64_t build, bool relaunch, std::function<void(bool)> reply) {
  send(ServiceWire::install, {build, relaunch}, ServiceWire::installTimeout, boolAnswer(std::move(reply)));
}
void InstallingProxy::removeOldFont(std::function<void(bool)> reply) {
  send(ServiceWire::removeOldFont, {}, ServiceWire::otherTimeout, boolAnswer(std::move(reply)));
}
void InstallingProxy::restorePrevious(std::function<void(int64_t)> reply) {
  send(ServiceWire::restorePrevious, {}, ServiceWire::installTimeout, [reply](const IpcValues& v) {
    if (v.size() != 1 || !ipcInteger(v[0])) return false;
    // The number is passed on as it came, zero and negative values included; its meaning is left
    // to the caller.
    reply(*ipcInteger(v[0]));
    return true;
  });
}
void InstallingProxy::reconcileOldFolder(std::function<void(bool)> reply) {
  send(ServiceWire::reconcileOldFolder, {}, ServiceWire::otherTimeout, boolAnswer(std::move(reply)));
}
void InstallingProxy::keepPicture(std::string data, const std::string& name,
                                  std::function<void(std::optional<std::string>)> reply) {
  // Three results are possible: an absent value replies with no name, a text replies with that
  // name, and anything else returns false and so runs the failure action.
  send(ServiceWire::keepPicture, {bytes(data), name}, ServiceWire::otherTimeout, [reply](const IpcValues& v) {
    if (v.size() != 1) return false;
    if (ipcIsAbsent(v[0])) {
      reply(std::nullopt);
      return true;
    }
    if (!ipcText(v[0])) return false;
    reply(*ipcText(v[0]));
    return true;
  });
}
void InstallingProxy::revealPictures(const std::vector<std::string>& names, std::function<void(bool)> reply) {
  // The names travel as one list argument, not one argument each, so an empty list still meets the
  // handler's count of one.
  send(ServiceWire::revealPictures, {IpcTexts(names)}, ServiceWire::otherTimeout, boolAnswer(std::move(reply)));
}

}  // namespace kavor
