#pragma once

// Saving plug-in instances: the "PLUGDATAX" chunk that holds one instance's
// record in songs, effect chains and undo data, and its reader, which
// rebuilds the instance through the factory of its saved effect type.

#include "QuendraCore/PluginCore/PluginInstance.h"

#include <cstdint>
#include <vector>

namespace Quendra::PluginCore {

// Marks, in a record's last 12 bytes, whether it was written inside the
// bridge process.
inline constexpr std::uint32_t kIsBridgedMagic = 1164197182;
// The largest record body a reader accepts.
inline constexpr std::int64_t kMaxRecordBytes = 0x7FFFFFFF;

// Writes the chunk; a missing plug-in writes the bytes it was read from.
void SerializePluginChunk(PluginInstance& instance, BrixFiles::CFileBase& file);

// Reads one chunk and returns a new instance (one reference), or null for a
// wrong tag, an empty or damaged record or a type without a factory. A
// plug-in that cannot be loaded comes back as a placeholder holding the
// record's bytes. blockSize and sampleRate go to the plug-in's instantiation.
PluginInstance* DeSerializePluginChunk(BrixFiles::CFileBase& file, int blockSize, int sampleRate);

// Reads one record (type word first); throws QuendraException on damage.
PluginInstance* DeSerializePluginRecord(BrixFiles::CFileBase& file, int blockSize, int sampleRate,
                                        bool keepSavedIds);

// Rebuilds an instance from a format's core state positioned after the
// type word. Registered per effect type by the formats.
using CoreStateReader = PluginInstance* (*)(BrixFiles::CFileBase& file, Quendra::EffectType type,
                                            int blockSize, int sampleRate);
void RegisterCoreStateReader(Quendra::EffectType type, CoreStateReader reader);

// Reads the legacy effects of old songs (type 0); null when the stream is
// not one of them.
using LegacyStateReader = PluginInstance* (*)(BrixFiles::CFileBase& file, int blockSize, int sampleRate);
void RegisterLegacyStateReader(LegacyStateReader reader);

} // namespace Quendra::PluginCore
