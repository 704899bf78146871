#include "PaneShim/WindowLayer/Requesters.h"

#include "PaneShim/WindowLayer/Backend.h"
#include "PaneShim/WindowLayer/Menus.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <cstring>

namespace {
Twinview::RequesterAnswerer answerer;
GtkWidget* currentRequester = nullptr;

void AddFilters(GtkFileChooser* chooser, const char* extensions) {
    if (!extensions) {
        return;
    }
    for (const char* p = extensions; *p;) {
        const char* name = p;
        const char* patterns = p + std::strlen(p) + 1;
        if (!*patterns) {
            break;
        }
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, name);
        std::string list = patterns;
        std::size_t start = 0;
        while (start <= list.size()) {
            const std::size_t end = list.find(';', start);
            const std::string pattern =
                list.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (!pattern.empty()) {
                gtk_file_filter_add_pattern(filter, pattern.c_str());
            }
            if (end == std::string::npos) {
                break;
            }
            start = end + 1;
        }
        gtk_file_chooser_add_filter(chooser, filter);
        p = patterns + std::strlen(patterns) + 1;
    }
}

// Runs a chooser and answers the chosen paths (none when cancelled).
std::vector<std::string> Choose(const char* title, GtkFileChooserAction action, const char* initialDir,
                                const char* initialFile, bool multiple, const char* extensions) {
    const bool save = action == GTK_FILE_CHOOSER_ACTION_SAVE;
    const bool folder = action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    if (std::strcmp(CurrentBackend().Name(), "gtk") != 0) {
        return answerer ? answerer(title ? title : "", save, folder) : std::vector<std::string>{};
    }
    GtkWidget* dialog =
        gtk_file_chooser_dialog_new(title ? title : "", nullptr, action, "_Cancel", GTK_RESPONSE_CANCEL,
                                    save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, multiple);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, save);
    if (initialDir && *initialDir) {
        gtk_file_chooser_set_current_folder(chooser, initialDir);
    }
    if (initialFile && *initialFile) {
        if (save) {
            gtk_file_chooser_set_current_name(chooser, initialFile);
        } else {
            gtk_file_chooser_set_filename(chooser, initialFile);
        }
    }
    AddFilters(chooser, extensions);
    void* menuState = Twinview::MacDisableMainMenu();
    currentRequester = dialog;
    const int response = gtk_dialog_run(GTK_DIALOG(dialog));
    currentRequester = nullptr;
    Twinview::MacEnableMainMenu(menuState);
    std::vector<std::string> chosen;
    if (response == GTK_RESPONSE_ACCEPT) {
        GSList* names = gtk_file_chooser_get_filenames(chooser);
        for (GSList* n = names; n; n = n->next) {
            chosen.emplace_back(static_cast<char*>(n->data));
            g_free(n->data);
        }
        g_slist_free(names);
    }
    gtk_widget_destroy(dialog);
    return chosen;
}

bool CopyPath(const std::vector<std::string>& chosen, char* buffer, int size) {
    if (buffer && size > 0) {
        buffer[0] = 0;
    }
    if (chosen.empty() || !buffer || size <= 0 || chosen.front().size() >= static_cast<std::size_t>(size)) {
        return false; // a path that does not fit is no answer
    }
    std::memcpy(buffer, chosen.front().c_str(), chosen.front().size() + 1);
    return true;
}
} // namespace

namespace Twinview {
char* BrowseForFiles(const char* title, const char* initialDir, const char* initialFile, bool allowMultiple,
                     const char* extensions) {
    const std::vector<std::string> chosen =
        Choose(title, GTK_FILE_CHOOSER_ACTION_OPEN, initialDir, initialFile, allowMultiple, extensions);
    if (chosen.empty()) {
        return nullptr;
    }
    std::string block;
    if (chosen.size() == 1 || !allowMultiple) {
        block = chosen.front();
        block.push_back('\0');
    } else {
        // The folder, then each name, each ended by a zero, then an empty string.
        gchar* folder = g_path_get_dirname(chosen.front().c_str());
        block = folder;
        g_free(folder);
        block.push_back('\0');
        for (const std::string& path : chosen) {
            gchar* name = g_path_get_basename(path.c_str());
            block += name;
            g_free(name);
            block.push_back('\0');
        }
    }
    block.push_back('\0');
    auto* result = static_cast<char*>(std::malloc(block.size()));
    if (result) {
        std::memcpy(result, block.data(), block.size());
    }
    return result;
}

bool BrowseForSaveFile(const char* title, const char* initialDir, const char* initialFile,
                       const char* extensions, char* buffer, int size) {
    return CopyPath(Choose(title, GTK_FILE_CHOOSER_ACTION_SAVE, initialDir, initialFile, false, extensions),
                    buffer, size);
}

bool BrowseForDirectory(const char* title, const char* initialDir, char* buffer, int size) {
    return CopyPath(Choose(title, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, initialDir, nullptr, false, nullptr),
                    buffer, size);
}

void* CurrentRequester() {
    return currentRequester;
}

void SetRequesterAnswerer(RequesterAnswerer given) {
    answerer = std::move(given);
}
} // namespace Twinview
