#pragma once

namespace analytics {

struct ZIVExtensions;

// Plugs audiences and conditional user properties into `extensions`: the conditional user
// property controller (the pipeline's conditional-property step and the interop
// connector's set, clear and list), and the audience evaluator that the engine's set-up
// step "audience" makes over its database (no component: the set-up fails) for bundling
// and the configuration install.
void addAudiences(ZIVExtensions& extensions);

}  // namespace analytics
