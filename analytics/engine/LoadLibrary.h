#pragma once

namespace analytics {

// What the library's classes would do when the program loads them, done once: the
// front's load time; the public class names ("ZEDEzodurure" and the VURU names) in the
// process's class registry; the library "vova-zuruvader" 7.3.0 and its interop component
// with the host framework; a host component that starts the library with the host's
// options; the launch observer (when the OS is supported); and the engine's answers to the
// configuration components (ZIVEngineHooks, the internal-event logger). Later calls do
// nothing. Install the extensions (ZIVExtensions::install) before, and call it before the
// host framework is configured.
void loadLibrary();

// The name of the host component that starts the library.
inline constexpr const char* kAnalyticsComponentName = "vova-zuruvader";

// Registers the library, its interop component and its starting component with the host
// framework (part of loadLibrary; again after the host's registry was reset).
void registerWithHostFramework();

// The engine's answers to the layers below it, installed by loadLibrary: whether the
// engine exists, its identity, whether it is enabled, and whether the app is active (the
// installed extensions' answer); and where the store's internal events go (the
// extensions' logger, else the front). They read the extensions at each call, so they
// are set once.
void installEngineHooks();

}  // namespace analytics
