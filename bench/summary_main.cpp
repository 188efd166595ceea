// kavor-bench-summary: reads the JSON reports of the benchmark programs
// (--benchmark_out=FILE --benchmark_out_format=json) and prints one Markdown table: the
// benchmark, what one operation is, the median, the 99th percentile and the mean per
// operation, the number of operations timed and, where a benchmark counts what one
// operation handles, how many of them the median operation handles per second. Then the
// side-by-side comparisons (benchmarks "Versus/<what>/kavor" and "Versus/<what>/hunspell")
// as ratios Kavor ÷ Hunspell with the suggestions each side offers, the per-key targets of
// the composer, the allocations per key, the first key and check of a fresh process and
// the resident memory, and every benchmark that reports a counter "target_us" (its target
// per operation in microseconds), each marked met or missed.
//
//   kavor-bench-summary REPORT.json...
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

struct Row {
  std::string name;
  std::string per;
  std::optional<double> median;  // microseconds
  std::optional<double> p99;
  double mean = 0;
  int64_t iterations = 0;
  std::string error;
  // A counter "<what>_per_s": what, and how many per second.
  std::string rateName;
  std::optional<double> rate;
  // Every other number the benchmark reported, by name.
  std::map<std::string, double> counters;

  std::optional<double> counter(const std::string& key) const {
    const auto it = counters.find(key);
    if (it == counters.end()) return std::nullopt;
    return it->second;
  }
};

// The per-key targets of the composer (microseconds): the letter and the finishing space
// with the bar on, and every other key.
constexpr double kTypingMedianTarget = 25;
constexpr double kTypingP99Target = 500;
constexpr double kKeyMedianTarget = 50;
constexpr double kKeyP99Target = 1000;
// Kavor's words checked per second at least this many times Hunspell's; its suggestion
// latency at most this fraction of Hunspell's (at least 4 times as fast).
constexpr double kCheckRatioTarget = 2;
constexpr double kSuggestRatioTarget = 0.25;
// A fresh process: the first key and the first check after the dictionary is opened
// (microseconds); resident memory at most this many times the dictionary file.
constexpr double kFirstKeyTarget = 5000;
constexpr double kFirstCheckTarget = 30000;
constexpr double kResidentRatioTarget = 1.3;
// The writing pad's window (microseconds): a key to the repainted view at the 99th
// percentile (one frame at 60 Hz), and opening the pad with a 20,000-character text.
constexpr double kPadKeyP99Target = 16000;
constexpr double kPadOpenTarget = 150000;
// The application's hourly update check on the main thread (microseconds).
constexpr double kHourlyCheckTarget = 2000;

std::string shownRate(double perSecond, const std::string& what) {
  char text[48];
  if (perSecond >= 1e6) {
    std::snprintf(text, sizeof text, "%.2fM %s/s", perSecond / 1e6, what.c_str());
  } else if (perSecond >= 1e3) {
    std::snprintf(text, sizeof text, "%.1fk %s/s", perSecond / 1e3, what.c_str());
  } else {
    std::snprintf(text, sizeof text, "%.1f %s/s", perSecond, what.c_str());
  }
  return text;
}

std::string shownRatio(double ratio) {
  char text[32];
  std::snprintf(text, sizeof text, ratio < 0.1 ? "%.3f" : "%.2f", ratio);
  return text;
}

// The benchmark's name without the run options the library appends ("/manual_time",
// "/min_time:0.500", "/repeats:5").
std::string shortName(std::string name) {
  for (const std::string option : {"/manual_time", "/real_time", "/min_time:", "/repeats:", "/iterations:"}) {
    const auto at = name.find(option);
    if (at == std::string::npos) continue;
    const auto end = name.find('/', at + 1);
    name.erase(at, end == std::string::npos ? std::string::npos : end - at);
  }
  return name;
}

double microseconds(double value, const std::string& unit) {
  if (unit == "ns") return value / 1e3;
  if (unit == "ms") return value * 1e3;
  if (unit == "s") return value * 1e6;
  return value;
}

std::string shown(std::optional<double> us) {
  if (!us) return "-";
  char text[32];
  if (*us < 10) {
    std::snprintf(text, sizeof text, "%.2f µs", *us);
  } else if (*us < 1000) {
    std::snprintf(text, sizeof text, "%.1f µs", *us);
  } else {
    std::snprintf(text, sizeof text, "%.2f ms", *us / 1e3);
  }
  return text;
}

std::optional<double> number(const nlohmann::json& run, const char* key) {
  const auto it = run.find(key);
  if (it == run.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

// A benchmark run with repetitions (--benchmark_repetitions, interleaved with the others
// by --benchmark_enable_random_interleaving, so that a change of the machine's speed
// falls on all of them alike) has a row per repetition: it is shown by the repetition of
// the middle median (the lower of the two middle ones for an even count), with the
// operations of all repetitions counted. Interleaving runs them in a random order, so the
// repeated benchmarks are listed by name, where the first of them ran; the others keep
// their place.
std::vector<Row> middleRepetitions(std::vector<Row> rows) {
  std::map<std::string, std::vector<size_t>> byName;
  std::vector<std::string> seen;
  for (size_t i = 0; i < rows.size(); ++i) {
    auto& list = byName[rows[i].name];
    if (list.empty()) seen.push_back(rows[i].name);
    list.push_back(i);
  }
  std::vector<std::string> order;
  bool repeatedListed = false;
  for (const auto& name : seen) {
    if (byName[name].size() == 1) {
      order.push_back(name);
    } else if (!repeatedListed) {
      repeatedListed = true;
      for (const auto& [other, list] : byName) {
        if (list.size() > 1) order.push_back(other);
      }
    }
  }
  std::vector<Row> out;
  for (const auto& name : order) {
    std::vector<size_t> list = byName[name];
    int64_t iterations = 0;
    for (size_t i : list) iterations += rows[i].iterations;
    std::sort(list.begin(), list.end(), [&rows](size_t a, size_t b) {
      return rows[a].median.value_or(0) < rows[b].median.value_or(0);
    });
    Row row = rows[list[(list.size() - 1) / 2]];
    row.iterations = iterations;
    out.push_back(std::move(row));
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: kavor-bench-summary REPORT.json...\n";
    return 2;
  }
  std::vector<Row> rows;
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i]);
    // A program whose benchmarks were all filtered out leaves an empty report.
    if (in.peek() == std::ifstream::traits_type::eof()) continue;
    std::stringstream read;
    read << in.rdbuf();
    // The library writes a counter that is not a number (the spread of repetitions that
    // all counted 0, say) as a bare NaN or inf, which JSON has no word for: read as null.
    const std::string text =
        std::regex_replace(read.str(), std::regex(R"(: *-?(nan|NaN|inf|Infinity)\b)"), ": null");
    nlohmann::json report;
    try {
      report = nlohmann::json::parse(text);
    } catch (const std::exception& e) {
      std::cerr << "kavor-bench-summary: " << argv[i] << ": " << e.what() << "\n";
      return 1;
    }
    for (const auto& run : report.value("benchmarks", nlohmann::json::array())) {
      // With repetitions the library adds its own mean, median and spread: the
      // repetitions themselves are taken below instead.
      if (run.value("run_type", "iteration") == "aggregate") continue;
      Row row;
      row.name = shortName(run.value("name", "?"));
      const std::string label = run.value("label", "");
      row.per = label.rfind("per ", 0) == 0 ? label.substr(4) : label;
      const std::string unit = run.value("time_unit", "ns");
      row.mean = microseconds(number(run, "real_time").value_or(0), unit);
      row.median = number(run, "p50_us");
      row.p99 = number(run, "p99_us");
      row.iterations = static_cast<int64_t>(number(run, "iterations").value_or(0));
      for (const auto& [key, value] : run.items()) {
        const std::string suffix = "_per_s";
        if (key.size() > suffix.size() && key.compare(key.size() - suffix.size(), suffix.size(), suffix) == 0 &&
            value.is_number()) {
          row.rateName = key.substr(0, key.size() - suffix.size());
          row.rate = value.get<double>();
        } else if (value.is_number()) {
          row.counters[key] = value.get<double>();
        }
      }
      if (run.value("error_occurred", false)) row.error = run.value("error_message", "failed");
      rows.push_back(std::move(row));
    }
  }
  rows = middleRepetitions(std::move(rows));
  std::cout << "| benchmark | per | median | p99 | mean | timed | rate |\n|---|---|---|---|---|---|---|\n";
  for (const auto& r : rows) {
    if (!r.error.empty()) {
      std::cout << "| " << r.name << " | | skipped: " << r.error << " | | | | |\n";
      continue;
    }
    std::cout << "| " << r.name << " | " << (r.per.empty() ? "-" : r.per) << " | " << shown(r.median) << " | "
              << shown(r.p99) << " | " << shown(r.mean) << " | " << r.iterations << " | "
              << (r.rate ? shownRate(*r.rate, r.rateName) : "") << " |\n";
  }

  // Side by side: "Versus/<what>/kavor" against "Versus/<what>/hunspell".
  std::map<std::string, std::pair<const Row*, const Row*>> pairs;
  std::vector<std::string> order;
  for (const auto& r : rows) {
    if (!r.error.empty() || r.name.rfind("Versus/", 0) != 0) continue;
    const auto slash = r.name.rfind('/');
    const std::string what = r.name.substr(7, slash - 7);
    const std::string who = r.name.substr(slash + 1);
    if (!pairs.count(what)) order.push_back(what);
    if (who == "kavor") pairs[what].first = &r;
    if (who == "hunspell") pairs[what].second = &r;
  }
  // Only the checks (every word with no result cache, and the whole-text check of a new
  // checker on either text) and the suggestions have targets; the first check of a
  // process is shown without one.
  bool headed = false;
  for (const auto& what : order) {
    const auto [kavor, hunspell] = pairs[what];
    if (!kavor || !hunspell) continue;
    if (!headed) {
      std::cout << "\n| Kavor ÷ Hunspell | Kavor | Hunspell | ratio | target | | offered (Kavor / Hunspell / both) |\n"
                   "|---|---|---|---|---|---|---|\n";
      headed = true;
    }
    const bool targeted =
        what == "check" || what == "checkText" || what == "checkDistinct" || what.rfind("suggest", 0) == 0;
    std::string offers;
    if (auto k = kavor->counter("offered"), h = hunspell->counter("offered"), both = kavor->counter("shared");
        k && h && both) {
      char text[64];
      std::snprintf(text, sizeof text, "%.2f / %.2f / %.2f", *k, *h, *both);
      offers = text;
    }
    if (kavor->rate && hunspell->rate && *hunspell->rate > 0) {
      const double ratio = *kavor->rate / *hunspell->rate;
      std::cout << "| " << what << ": " << kavor->rateName << " per second | " << shownRate(*kavor->rate, kavor->rateName)
                << " | " << shownRate(*hunspell->rate, hunspell->rateName) << " | " << shownRatio(ratio) << " | "
                << (targeted ? "≥ " + shownRatio(kCheckRatioTarget) : "none") << " | "
                << (targeted ? (ratio >= kCheckRatioTarget ? "met" : "missed") : "") << " | " << offers << " |\n";
    } else if (kavor->median && hunspell->median && *hunspell->median > 0) {
      const double ratio = *kavor->median / *hunspell->median;
      std::cout << "| " << what << ": median per " << kavor->per << " | " << shown(kavor->median) << " | "
                << shown(hunspell->median) << " | " << shownRatio(ratio) << " | "
                << (targeted ? "≤ " + shownRatio(kSuggestRatioTarget) : "none") << " | "
                << (targeted ? (ratio <= kSuggestRatioTarget ? "met" : "missed") : "") << " | " << offers << " |\n";
    }
  }

  // Benchmarks that carry their own target as a counter "target_us" (microseconds): the
  // median per operation where timed, else the mean, against it.
  headed = false;
  for (const auto& r : rows) {
    const auto target = r.counter("target_us");
    if (!r.error.empty() || !target) continue;
    if (!headed) {
      std::cout << "\n| targeted work | median or mean | target | |\n|---|---|---|---|\n";
      headed = true;
    }
    const double measured = r.median.value_or(r.mean);
    std::cout << "| " << r.name << " | " << shown(measured) << " | ≤ " << shown(*target) << " | "
              << (measured <= *target ? "met" : "missed") << " |\n";
  }

  // The composer's keys against their targets.
  headed = false;
  for (const auto& r : rows) {
    if (!r.error.empty() || r.name.rfind("ComposerKeys/", 0) != 0 || !r.median || !r.p99) continue;
    if (!headed) {
      std::cout << "\n| composer key | median | p99 | target | |\n|---|---|---|---|---|\n";
      headed = true;
    }
    // The letter (key:0) and the finishing space (key:1) with the bar on have the tighter
    // targets.
    const bool typing = (r.name.find("/key:0/") != std::string::npos || r.name.find("/key:1/") != std::string::npos) &&
                        r.name.find("/bar:1") != std::string::npos;
    const double medianTarget = typing ? kTypingMedianTarget : kKeyMedianTarget;
    const double p99Target = typing ? kTypingP99Target : kKeyP99Target;
    const bool met = *r.median <= medianTarget && *r.p99 <= p99Target;
    std::cout << "| " << r.name << " | " << shown(r.median) << " | " << shown(r.p99) << " | ≤ " << shown(medianTarget)
              << ", ≤ " << shown(p99Target) << " | " << (met ? "met" : "missed") << " |\n";
  }

  // Allocations per key on the steady key road ("allocations" per timed key).
  headed = false;
  for (const auto& r : rows) {
    const auto allocations = r.counter("allocations");
    if (!r.error.empty() || r.name.rfind("KeyAllocations/", 0) != 0 || !allocations) continue;
    if (!headed) {
      std::cout << "\n| allocations per key | count | target | |\n|---|---|---|---|\n";
      headed = true;
    }
    std::cout << "| " << r.name << " | " << *allocations << " | 0 | " << (*allocations == 0 ? "met" : "missed") << " |\n";
  }

  // A fresh process: the first answer after the dictionary is opened, and the resident
  // memory against the dictionary file.
  headed = false;
  for (const auto& r : rows) {
    const auto afterOpen = r.counter("after_open_us");
    if (!r.error.empty() || r.name.rfind("FirstAnswer/", 0) != 0 || !afterOpen) continue;
    if (!headed) {
      std::cout << "\n| fresh process | start to answer | after opening | its processor time | target | | resident ÷ "
                   "file | target | |\n|---|---|---|---|---|---|---|---|---|\n";
      headed = true;
    }
    const double target = r.name.find("what:check") != std::string::npos ? kFirstCheckTarget : kFirstKeyTarget;
    const auto resident = r.counter("resident_ratio");
    std::cout << "| " << r.name << " | " << shown(r.median) << " | " << shown(afterOpen) << " | "
              << shown(r.counter("after_open_cpu_us")) << " | ≤ " << shown(target)
              << " | " << (*afterOpen <= target ? "met" : "missed") << " | ";
    // A dictionary file no larger than what the program holds before opening it cannot meet
    // a ratio: its row is printed for information.
    const auto fileKb = r.counter("file_kb");
    const auto programKb = r.counter("program_kb");
    if (resident && fileKb && programKb && *fileKb <= *programKb) {
      std::cout << shownRatio(*resident) << " | none (file smaller than the program) | |\n";
    } else if (resident) {
      std::cout << shownRatio(*resident) << " | ≤ " << shownRatio(kResidentRatioTarget) << " | "
                << (*resident <= kResidentRatioTarget ? "met" : "missed") << " |\n";
    } else {
      std::cout << "- | | |\n";
    }
  }

  // The writing pad's window against its targets.
  headed = false;
  for (const auto& r : rows) {
    const bool key = r.name.find("PadWindowKeyToRepaint") != std::string::npos;
    const bool open = r.name.find("PadWindowOpenWithText") != std::string::npos;
    if (!r.error.empty() || (!key && !open) || !r.p99) continue;
    if (!headed) {
      std::cout << "\n| pad window | p99 | target | |\n|---|---|---|---|\n";
      headed = true;
    }
    const double target = key ? kPadKeyP99Target : kPadOpenTarget;
    std::cout << "| " << r.name << " | " << shown(r.p99) << " | ≤ " << shown(target) << " | "
              << (*r.p99 <= target ? "met" : "missed") << " |\n";
  }

  // The hourly application update check, as the main thread pays for it.
  headed = false;
  for (const auto& r : rows) {
    if (!r.error.empty() || r.name.rfind("HourlyCheck", 0) != 0 || !r.median) continue;
    if (!headed) {
      std::cout << "\n| hourly update check on the main thread | median | p99 | target | |\n|---|---|---|---|---|\n";
      headed = true;
    }
    std::cout << "| " << r.name << " | " << shown(r.median) << " | " << shown(r.p99) << " | ≤ " << shown(kHourlyCheckTarget)
              << " | " << (*r.median <= kHourlyCheckTarget ? "met" : "missed") << " |\n";
  }

  // Worst cases with their own targets: a counter "<what>_ms" beside "<what>_target_ms".
  headed = false;
  for (const auto& r : rows) {
    if (!r.error.empty()) continue;
    for (const auto& [key, target] : r.counters) {
      const std::string suffix = "_target_ms";
      if (key.size() <= suffix.size() || key.compare(key.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
      const std::string what = key.substr(0, key.size() - suffix.size());
      const auto value = r.counter(what + "_ms");
      if (!value) continue;
      if (!headed) {
        std::cout << "\n| worst case | measure | ms | target | |\n|---|---|---|---|---|\n";
        headed = true;
      }
      char shownValue[32], shownTarget[32];
      std::snprintf(shownValue, sizeof shownValue, "%.1f", *value);
      std::snprintf(shownTarget, sizeof shownTarget, "%.0f", target);
      std::cout << "| " << r.name << " | " << what << " | " << shownValue << " | ≤ " << shownTarget << " | "
                << (*value <= target ? "met" : "missed") << " |\n";
    }
  }
  return 0;
}
