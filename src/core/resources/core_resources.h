#pragma once
// The core resource bundle "KavorCore_KavorCoreResources.bundle": the built-in language
// data and the on-screen layouts. Located once, on first use.
#include "platform/system/bundle.h"

namespace kavor {

inline constexpr const char* kCoreResourcesName = "KavorCore_KavorCoreResources";

// The core resource bundle. Looks in the main bundle's resources folder, then in the
// folder of the bundle holding this code (the same bundle here), then in the main
// bundle's own folder. When none holds it the process stops with
// "unable to find bundle named KavorCore_KavorCoreResources".
const Bundle& kavorCoreResources();

// The same search without the stop, for callers that must not stop (and for tests).
std::optional<Bundle> findCoreResources();

}  // namespace kavor
