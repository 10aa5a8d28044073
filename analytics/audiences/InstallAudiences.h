#pragma once

namespace analytics {

// Hooks audiences and conditional user properties into the engine, once per process
// (later calls do nothing; thread-safe): the conditional user property controller becomes
// the process's controller (the pipeline's conditional-property step and the interop
// connector's set, clear and list); the engine's set-up step "audience" makes the audience
// component over its database (none: the set-up fails) and keeps it in the engine's state;
// and that component becomes the audience evaluator of bundling and of the configuration
// install. Call it before the library is loaded.
void installAudiences();

}  // namespace analytics
