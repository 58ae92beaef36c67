// QuillmarEnv: what its class file shares with the view file.
#pragma once

#include "env_state.h"
#include "layer/handle.h"

namespace quillmar::pyapi {

// The match, or RuntimeError "call reset() first".
const Game& require_match(const EnvState& env);
Game& require_match(EnvState& env);

}  // namespace quillmar::pyapi
