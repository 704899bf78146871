#pragma once

// Chooses the user-interface language, loads the matching resource library
// libLingora.<code> and binds it for the window and controls layers.

#include <string>

namespace Quendra::Language {

// What the loader needs of the registry emulation, the window layer and the
// error reporter. Each hook may be left null: the registry then reads empty,
// the system language is English, binding is skipped, errors go to the debug
// log, and libraries load with dlopen.
struct Hooks {
    std::string (*readRegistry)(const std::string& path) = nullptr;
    void (*writeRegistry)(const std::string& path, const std::string& value) = nullptr;
    // The first preferred system language as a number (0 English or none).
    int (*determineLanguage)() = nullptr;
    void* (*loadLibrary)(const char* path) = nullptr;
    void (*bindResources)(void* handle) = nullptr;
    void (*unbindResources)() = nullptr;
    std::string (*programFolder)() = nullptr;
    void (*reportError)(const std::string& message, int severity) = nullptr;
    // A localized string by id from the bound library.
    std::string (*resourceString)(int id) = nullptr;
};
Hooks& GetHooks();

inline constexpr const char* kRegistryPath = "Software\\Quendra11\\Lang";

// The library file name for a language code.
std::string LibraryFileName(const std::string& code);
// The code the loader takes for a system language number.
std::string CodeForSystemLanguage(int number);

} // namespace Quendra::Language

extern void* hIstanza;
// Set for languages whose texts need wide-character rendering.
extern bool languageRequiresWideText;

void LoadResourcesDll();
std::string GetQuendraCurrentLanguage();
std::string GetConfigurationLanguage();
void WriteConfigurationLanguageToRegistry(const std::string& code);
void carica_dll_risorse(const std::string& code);
void* GetResourcesDllHandle();
int GetUserDefaultUILanguage();
void GetPrivacyMicAlertMessage(std::string& title, std::string& text);
