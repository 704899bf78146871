#pragma once

// Platform services reached through plain functions: typed user defaults (a
// key file under $XDG_CONFIG_HOME/Quendra, safe from any thread), localized
// strings by id, remembered folder locations, the crash-reporter glue, an
// autorelease-pool pair and the process-wide tutorial-manager pointer.

#include "Bedrock/FrameworkBase/Win32Types.h"

#include <optional>
#include <string>

// Preferences. Reads of missing keys answer "" or 0.
bool qekRegDWORDValue(int write, int unused, const char* key, unsigned* value);
std::string MacReadPreferencesString(const char* key);
int MacReadPreferencesInt(const char* key);
bool MacWritePreferencesString(const char* key, const char* value);
bool MacWritePreferencesInt(const char* key, int value);
bool MacDeletePreferencesString(const char* key);
void MacFlushPreferencesString();
// The store shared by the programs of the product; written to disk at once.
bool MacWriteSharedPreferencesString(const char* key, const char* value);
std::string MacReadSharedPreferencesString(const char* key);

// The string of the id from the bound language library, menu mnemonics
// removed; answers the length before the removal (at most size).
int LoadString(HINSTANCE instance, UINT id, char* buffer, int size);
HICON LoadIcon(HINSTANCE instance, const char* name);

// The folder shared by the product's programs (created when missing).
std::string DoGetSandboxedSharedFolder();
// Remembered locations: a location is kept by key while it exists.
void SaveUserSelectedLocationBookmark(const char* path, const char* key);
std::optional<std::string> ResolveStoredBookmark(const char* key);
bool DoAcquireSecurityScopedResource(const char* key);
void DoReleaseSecurityScopedResource(const char* key);

// The crash reporter behind the glue. None ships on this platform; a host
// may install one. The default does nothing.
class CrashReporter {
public:
    virtual ~CrashReporter() = default;
    virtual void Start() {}
    virtual void SetCustomKey(const std::string& key, const std::string& value) {}
    virtual void SetUserId(const std::string& userId) {}
    virtual void Log(const std::string& line) {}
    virtual void RecordNonFatal(const std::string& domain, int code, const std::string& description) {}
};
// Installs the reporter (before the first glue call); null restores the default.
void SetCrashReporter(CrashReporter* reporter);

void CheckInitCrashReporter(int buildNumber, bool beta, const char* language, const char* userId);
void CrashReporterLog(const char* text);
void SendCrashReporterNonFatal(const char* text, int code);

// Nothing is autoreleased here: the pair only keeps the token.
void* StartAutorelease();
void EndAutorelease();

class TutorialStep;

// The application's tutorial engine derives from these; this layer holds only
// the instance pointer and the current-step accessor.
class TutorialManagerBase {
public:
    virtual ~TutorialManagerBase() = default;
    TutorialStep* GetCurrentStep() const { return currentStepSlot ? *currentStepSlot : nullptr; }

protected:
    TutorialStep** currentStepSlot = nullptr;
};

class TutorialManager : public TutorialManagerBase {
public:
    static void SetInstance(TutorialManager* manager);
    static TutorialManager* Instance();
    static bool IsDoingStressTest();
};
