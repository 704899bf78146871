#pragma once

// Built-in effects by id. Each effect registers its creator once (with
// QUENDRA_REGISTER_BUILTIN_EFFECT in its source file); the engine's built-in
// plug-in instance creates effects through CreateBuiltinEffect. Audio ids are
// 1000..1023, MIDI effect ids 2000 and 2001; any other id creates nothing.

#include "SignalCore/EffectFramework/QuendraEffectBase.h"

#include <functional>
#include <memory>
#include <string>

namespace Quendra::DSP {

using BuiltinEffectCreator = std::function<std::unique_ptr<QuendraEffectBase>()>;

// True for an id of the built-in effect table.
bool IsBuiltinEffectId(int id);
// The class an id names ("Chorus", ...), or empty for an unknown id.
std::string BuiltinEffectClassName(int id);
// Ids 1008 to 1010 are told by the saved name: "Aurelind" gives 1010,
// "DIderuzi" 1008 and "Gain" 1009. Other ids are returned unchanged.
int ResolveBuiltinEffectId(int id, const std::string& savedName);

// Registers the creator of an id; false when the id is unknown or taken.
bool RegisterBuiltinEffect(int id, BuiltinEffectCreator creator);
// Replaces the creator of an id and returns the previous one (tests use it to
// install stand-ins). An unknown id is refused and returns an empty creator.
BuiltinEffectCreator ReplaceBuiltinEffect(int id, BuiltinEffectCreator creator);

// Creates the effect for id (after ResolveBuiltinEffectId); null when the id
// is unknown or no effect is registered for it. The new effect carries its id.
std::unique_ptr<QuendraEffectBase> CreateBuiltinEffect(int id, const std::string& savedName = {});

} // namespace Quendra::DSP

#define QUENDRA_CONCAT_INNER(a, b) a##b
#define QUENDRA_CONCAT(a, b) QUENDRA_CONCAT_INNER(a, b)
// Registers Class (default-constructible) as the effect of id at load time.
#define QUENDRA_REGISTER_BUILTIN_EFFECT(id, Class)                                                           \
    [[maybe_unused]] static const bool QUENDRA_CONCAT(quendraBuiltinEffectRegistered_, __LINE__) =           \
        ::Quendra::DSP::RegisterBuiltinEffect(                                                               \
            id, [] { return std::unique_ptr<::Quendra::DSP::QuendraEffectBase>(new Class()); })
