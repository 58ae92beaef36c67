// Command dictionaries: the readable order form of scripted bots
// (LocalGame.submit, QuillmarEnv.step_direct), decoded into commands.
#pragma once

#include <cstdint>
#include <vector>

#include "command.h"
#include "layer/args.h"

namespace quillmar::pyapi {

// Decodes the dictionaries of `commands` for `seat`, in list order. Nothing is
// checked against the match: unknown ids and unaffordable upgrades decode.
// The first error (ValueError, TypeError naming the key, OverflowError) ends
// the call and what was decoded is dropped. Each item and value is held by its
// own reference while it is read, so code run by a value may change the list.
std::vector<PlayerCommand> decode_command_dicts(const py::ListArg& commands, uint8_t seat);

}  // namespace quillmar::pyapi
