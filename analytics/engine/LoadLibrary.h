#pragma once

namespace analytics {

// What the library's classes would do when the program loads them, done once: the
// front's load time; the public class names ("ZEDEzodurure" and the VURU names) in the
// process's class registry; the library "vova-zuruvader" 7.3.0 and its interop component
// with the host framework; a host component that starts the library with the host's
// options; the launch observer (when the OS is supported); and the engine's answers to the
// configuration components (ZIVEngineHooks, the internal-event logger). Later calls do
// nothing. Call it before the host framework is configured.
void loadLibrary();

// The name of the host component that starts the library.
inline constexpr const char* kAnalyticsComponentName = "vova-zuruvader";

// Registers the library, its interop component and its starting component with the host
// framework (part of loadLibrary; again after the host's registry was reset).
void registerWithHostFramework();

// The engine's answers to the configuration components, installed by loadLibrary (tests
// install them alone).
void installEngineHooks();

}  // namespace analytics
