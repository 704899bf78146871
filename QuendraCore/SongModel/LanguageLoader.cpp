#include "QuendraCore/SongModel/LanguageLoader.h"

#include "Bedrock/FrameworkBase/DebugOutput.h"
#include "Bedrock/FrameworkBase/PathUtils.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

void* hIstanza = nullptr;
bool languageRequiresWideText = false;

namespace Quendra::Language {

namespace {

std::string& LoadedCode() {
    static std::string code;
    return code;
}

void* DefaultLoad(const char* path) {
    return ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

std::string DefaultProgramFolder() {
    char path[PATH_MAX] = {};
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        return {};
    }
    return Quendra::FileNames::path_rimuovifilename(std::string(path, static_cast<std::size_t>(length)));
}

void* Load(const std::string& path) {
    auto load = GetHooks().loadLibrary ? GetHooks().loadLibrary : &DefaultLoad;
    return load(path.c_str());
}

void Bind(void* handle) {
    if (GetHooks().bindResources) {
        GetHooks().bindResources(handle);
    }
}

} // namespace

Hooks& GetHooks() {
    static Hooks hooks;
    return hooks;
}

std::string LibraryFileName(const std::string& code) {
    return "libLingora." + code + ".so";
}

std::string CodeForSystemLanguage(int number) {
    switch (number) {
    case 10:
        return "it";
    case 11:
        return "fr";
    case 12:
        return "es";
    case 13:
        return "de";
    case 14:
        return "nl";
    case 15:
        return "pt";
    case 16:
        return "ru";
    case 19:
        return "zh";
    case 20:
        return "tr";
    case 21:
        return "ko";
    case 22:
        return "pl";
    default:
        return "en";
    }
}

} // namespace Quendra::Language

using namespace Quendra::Language;

std::string GetConfigurationLanguage() {
    return GetHooks().readRegistry ? GetHooks().readRegistry(kRegistryPath) : std::string();
}

void WriteConfigurationLanguageToRegistry(const std::string& code) {
    if (GetHooks().writeRegistry) {
        GetHooks().writeRegistry(kRegistryPath, code);
    }
}

int GetUserDefaultUILanguage() {
    return GetHooks().determineLanguage ? GetHooks().determineLanguage() : 0;
}

std::string GetQuendraCurrentLanguage() {
    std::string code = GetConfigurationLanguage();
    if (code.empty()) {
        code = CodeForSystemLanguage(GetUserDefaultUILanguage());
        WriteConfigurationLanguageToRegistry(code);
    }
    return code;
}

void LoadResourcesDll() {
    carica_dll_risorse(GetQuendraCurrentLanguage());
}

void carica_dll_risorse(const std::string& code) {
    languageRequiresWideText = code == "ru" || code == "ja" || code == "zh";
    std::string& loaded = LoadedCode();
    if (hIstanza != nullptr) {
        if (GetHooks().unbindResources) {
            GetHooks().unbindResources();
        }
        if (code == loaded) {
            Bind(hIstanza);
            return;
        }
    }
    const std::string english = LibraryFileName("en");
    const std::string name = LibraryFileName(code);
    const std::string program =
        GetHooks().programFolder ? GetHooks().programFolder() : DefaultProgramFolder();
    const std::string folder = Quendra::FileNames::ComposePath(program, "Frameworks");
    void* handle = nullptr;
    for (const std::string& candidate : {Quendra::FileNames::ComposePath(folder, name), name, english,
                                         Quendra::FileNames::ComposePath(folder, english)}) {
        handle = Load(candidate);
        if (handle != nullptr) {
            break;
        }
    }
    // The previous library stays loaded: strings handed out from it may still
    // be in use.
    hIstanza = handle;
    loaded = handle != nullptr ? code : std::string();
    Bind(hIstanza);
    if (handle == nullptr) {
        const std::string message = "Cannot find resources dll: " + name;
        if (GetHooks().reportError) {
            GetHooks().reportError(message, 5);
        } else {
            Quendra::Debug::TraceRelease("%s", message.c_str());
        }
    }
}

void* GetResourcesDllHandle() {
    return hIstanza;
}

void GetPrivacyMicAlertMessage(std::string& title, std::string& text) {
    auto text_of = [](int id) {
        return GetHooks().resourceString ? GetHooks().resourceString(id) : std::string();
    };
    title = text_of(2036);
    text = text_of(1417) + text_of(1414);
}
