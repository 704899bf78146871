#include "PaneShim/WindowLayer/Preferences.h"

#include "Bedrock/FrameworkBase/DebugOutput.h"
#include "Bedrock/FrameworkBase/Platform.h"
#include "PaneShim/WindowLayer/ResourceDialogs.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

namespace {
constexpr const char* kStrings = "Strings";
constexpr const char* kIntegers = "Integers";
constexpr const char* kProductFolder = "Quendra";
constexpr const char* kNonFatalDomain = "studio.quendra.nonfatal";

std::string ConfigFolder() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const std::string base = xdg && *xdg ? xdg : g_get_user_config_dir();
    return base + "/" + kProductFolder;
}

std::string DataFolder() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const std::string base = xdg && *xdg ? xdg : g_get_user_data_dir();
    return base + "/" + kProductFolder;
}

// One key file: strings and integers in groups of their own, so that a
// string read of an integer answers "" as the typed store does.
class PreferenceFile {
public:
    explicit PreferenceFile(const char* name) : name_(name) {}
    ~PreferenceFile() {
        if (file_) {
            g_key_file_free(file_);
        }
    }

    std::optional<std::string> ReadString(const char* key) {
        std::lock_guard<std::mutex> lock(mutex_);
        Load();
        gchar* value = g_key_file_get_string(file_, kStrings, key, nullptr);
        if (!value) {
            return std::nullopt;
        }
        std::string result(value);
        g_free(value);
        return result;
    }

    std::optional<long long> ReadInt(const char* key) {
        std::lock_guard<std::mutex> lock(mutex_);
        Load();
        GError* error = nullptr;
        const gint64 value = g_key_file_get_int64(file_, kIntegers, key, &error);
        if (!error) {
            return value;
        }
        g_error_free(error);
        // A string holding a number reads as that number.
        gchar* text = g_key_file_get_string(file_, kStrings, key, nullptr);
        if (!text) {
            return std::nullopt;
        }
        const long long parsed = std::strtoll(text, nullptr, 10);
        g_free(text);
        return parsed;
    }

    void WriteString(const char* key, const char* value) {
        std::lock_guard<std::mutex> lock(mutex_);
        Load();
        g_key_file_remove_key(file_, kIntegers, key, nullptr);
        g_key_file_set_string(file_, kStrings, key, value);
        Save();
    }

    void WriteInt(const char* key, long long value) {
        std::lock_guard<std::mutex> lock(mutex_);
        Load();
        g_key_file_remove_key(file_, kStrings, key, nullptr);
        g_key_file_set_int64(file_, kIntegers, key, value);
        Save();
    }

    void Remove(const char* key) {
        std::lock_guard<std::mutex> lock(mutex_);
        Load();
        g_key_file_remove_key(file_, kStrings, key, nullptr);
        g_key_file_remove_key(file_, kIntegers, key, nullptr);
        Save();
    }

    void Flush() {
        std::lock_guard<std::mutex> lock(mutex_);
        Load();
        Save();
    }

private:
    // (Re)reads the file when first used or when the configuration folder moved.
    void Load() {
        const std::string path = ConfigFolder() + "/" + name_;
        if (file_ && path == path_) {
            return;
        }
        if (file_) {
            g_key_file_free(file_);
        }
        path_ = path;
        file_ = g_key_file_new();
        GError* error = nullptr;
        if (!g_key_file_load_from_file(file_, path_.c_str(), G_KEY_FILE_KEEP_COMMENTS, &error)) {
            if (!g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT)) {
                // Keep a damaged file aside instead of writing over it.
                const std::string aside = path_ + ".damaged";
                g_rename(path_.c_str(), aside.c_str());
                Quendra::Debug::OutputDebugString(
                    ("preferences: unreadable file kept as " + aside + "\n").c_str());
            }
            g_error_free(error);
        }
    }

    void Save() {
        g_mkdir_with_parents(ConfigFolder().c_str(), 0700);
        GError* error = nullptr;
        if (!g_key_file_save_to_file(file_, path_.c_str(), &error)) {
            Quendra::Debug::OutputDebugString(
                ("preferences: cannot write " + path_ + ": " + error->message + "\n").c_str());
            g_error_free(error);
        }
    }

    const char* name_;
    std::mutex mutex_;
    GKeyFile* file_ = nullptr;
    std::string path_;
};

PreferenceFile& Standard() {
    static PreferenceFile file("preferences.ini");
    return file;
}

PreferenceFile& Shared() {
    static PreferenceFile file("shared-preferences.ini");
    return file;
}

std::string BookmarkKey(const char* key) {
    return std::string("bookmark-") + (key ? key : "");
}

std::set<std::pair<std::string, std::string>> securityAccessedURL;

CrashReporter defaultReporter;
CrashReporter* crashReporter = &defaultReporter;
bool crashReporterStarted = false;
bool crashReporterKeysSet = false;

void* autoreleasePool = nullptr;
TutorialManager* tutorialManager = nullptr;
} // namespace

bool qekRegDWORDValue(int write, int, const char* key, unsigned* value) {
    if (!key || !value) {
        return false;
    }
    if (write) {
        Standard().WriteInt(key, static_cast<std::int32_t>(*value));
        return true;
    }
    std::optional<long long> stored = Standard().ReadInt(key);
    if (!stored) {
        return false;
    }
    *value = static_cast<unsigned>(*stored);
    return true;
}

std::string MacReadPreferencesString(const char* key) {
    return key ? Standard().ReadString(key).value_or("") : "";
}

int MacReadPreferencesInt(const char* key) {
    return key ? static_cast<int>(Standard().ReadInt(key).value_or(0)) : 0;
}

bool MacWritePreferencesString(const char* key, const char* value) {
    if (key) {
        Standard().WriteString(key, value ? value : "");
    }
    return true;
}

bool MacWritePreferencesInt(const char* key, int value) {
    if (key) {
        Standard().WriteInt(key, value);
    }
    return true;
}

bool MacDeletePreferencesString(const char* key) {
    if (key) {
        Standard().Remove(key);
    }
    return true;
}

void MacFlushPreferencesString() {
    Standard().Flush();
}

bool MacWriteSharedPreferencesString(const char* key, const char* value) {
    if (key) {
        Shared().WriteString(key, value ? value : "");
    }
    return true;
}

std::string MacReadSharedPreferencesString(const char* key) {
    return key ? Shared().ReadString(key).value_or("") : "";
}

int LoadString(HINSTANCE, UINT id, char* buffer, int size) {
    if (size < 1 || !buffer) {
        return 0;
    }
    const char* text = Twinview::DoLoadResourceStringQuendra(static_cast<int>(id));
    const std::size_t n = std::min(std::strlen(text), static_cast<std::size_t>(size));
    std::memcpy(buffer, text, n);
    buffer[std::min(static_cast<std::size_t>(size - 1), n)] = 0;
    // Menu mnemonics: an ampersand stays only before another ampersand or a
    // space and when it does not follow one, judged on the copied text.
    const std::string copied(buffer);
    std::size_t out = 0;
    for (std::size_t i = 0; i < copied.size(); ++i) {
        const char c = copied[i];
        if (c == '&') {
            const char next = i + 1 < copied.size() ? copied[i + 1] : 0;
            const bool afterAmpersand = i > 0 && copied[i - 1] == '&';
            if (!((next == '&' || next == ' ') && !afterAmpersand)) {
                continue;
            }
        }
        buffer[out++] = c;
    }
    buffer[out] = 0;
    return static_cast<int>(n);
}

HICON LoadIcon(HINSTANCE, const char*) {
    return nullptr;
}

std::string DoGetSandboxedSharedFolder() {
    const std::string folder = DataFolder() + "/Shared";
    g_mkdir_with_parents(folder.c_str(), 0700);
    return folder;
}

void SaveUserSelectedLocationBookmark(const char* path, const char* key) {
    if (!path || !key || !g_file_test(path, G_FILE_TEST_EXISTS)) {
        return;
    }
    Shared().WriteString(BookmarkKey(key).c_str(), path);
}

std::optional<std::string> ResolveStoredBookmark(const char* key) {
    if (!key) {
        return std::nullopt;
    }
    std::optional<std::string> path = Shared().ReadString(BookmarkKey(key).c_str());
    if (!path || path->empty() || !g_file_test(path->c_str(), G_FILE_TEST_EXISTS)) {
        return std::nullopt;
    }
    return path;
}

bool DoAcquireSecurityScopedResource(const char* key) {
    std::optional<std::string> path = ResolveStoredBookmark(key);
    if (!path) {
        return false;
    }
    securityAccessedURL.emplace(key, *path);
    return true;
}

void DoReleaseSecurityScopedResource(const char* key) {
    if (!key || !*key) {
        return;
    }
    if (std::optional<std::string> path = ResolveStoredBookmark(key)) {
        securityAccessedURL.erase(std::make_pair(std::string(key), *path));
    }
}

void SetCrashReporter(CrashReporter* reporter) {
    crashReporter = reporter ? reporter : &defaultReporter;
    crashReporterStarted = false;
    crashReporterKeysSet = false;
}

void CheckInitCrashReporter(int buildNumber, bool beta, const char* language, const char* userId) {
    if (!crashReporterStarted) {
        crashReporterStarted = true;
        if (MacReadPreferencesString("NSApplicationCrashOnExceptions") != "true") {
            MacWritePreferencesString("NSApplicationCrashOnExceptions", "true");
        }
        crashReporter->Start();
    }
    if (buildNumber >= 1 && !crashReporterKeysSet) {
        crashReporterKeysSet = true;
        crashReporter->SetCustomKey("build", std::to_string(buildNumber));
        crashReporter->SetCustomKey("isbeta", beta ? "Yes" : "No");
        crashReporter->SetCustomKey("language", language ? language : "");
        crashReporter->SetCustomKey("buildtype", "website");
        crashReporter->SetUserId(userId ? userId : "");
    }
}

void CrashReporterLog(const char* text) {
    CheckInitCrashReporter(-1, false, "", "");
    crashReporter->Log(text ? text : "");
}

void SendCrashReporterNonFatal(const char* text, int code) {
    CheckInitCrashReporter(-1, false, "", "");
    crashReporter->RecordNonFatal(kNonFatalDomain, code, text ? text : "");
}

void* StartAutorelease() {
    static int token;
    autoreleasePool = &token;
    return autoreleasePool;
}

void EndAutorelease() {
    autoreleasePool = nullptr;
}

void TutorialManager::SetInstance(TutorialManager* manager) {
    tutorialManager = manager;
}

TutorialManager* TutorialManager::Instance() {
    return tutorialManager;
}

bool TutorialManager::IsDoingStressTest() {
    return isDoingStressTest != 0;
}
