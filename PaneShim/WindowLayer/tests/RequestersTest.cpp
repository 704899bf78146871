// File requesters: answered by the desktop's chooser on a display, by the
// stand-in answerer offscreen.

#include "PaneShim/WindowLayer/Requesters.h"
#include "PaneShim/WindowLayer/RunLoop.h"
#include "PaneShim/WindowLayer/tests/WindowCoreTestSupport.h"

#include <glib.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

namespace {
class RequestersTest : public WindowCoreTest {
protected:
    void SetUp() override {
        WindowCoreTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        dir = std::string(g_get_tmp_dir()) + "/quendra-requesters-" + std::to_string(getpid());
        g_mkdir_with_parents(dir.c_str(), 0700);
        for (const char* name : {"/kick.wav", "/snare.wav"}) {
            std::ofstream(dir + name) << "RIFF";
        }
    }
    void TearDown() override {
        Twinview::SetRequesterAnswerer(nullptr);
        for (const char* name : {"/kick.wav", "/snare.wav"}) {
            std::remove((dir + name).c_str());
        }
        rmdir(dir.c_str());
        WindowCoreTest::TearDown();
    }

    // Answers the requester that is about to open with the paths (none: cancel).
    void Answer(std::vector<std::string> paths) {
        if (!usingGtk) {
            Twinview::SetRequesterAnswerer([paths](const std::string&, bool, bool) { return paths; });
            return;
        }
        answer = std::move(paths);
        g_timeout_add(
            20,
            [](gpointer self) -> gboolean {
                auto* test = static_cast<RequestersTest*>(self);
                auto* dialog = static_cast<GtkWidget*>(Twinview::CurrentRequester());
                if (!dialog) {
                    return G_SOURCE_CONTINUE;
                }
                if (test->answer.empty()) {
                    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
                    return G_SOURCE_REMOVE;
                }
                // The chooser loads folders in the background: select, then
                // answer once the selection holds.
                GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
                const GtkFileChooserAction action = gtk_file_chooser_get_action(chooser);
                if (!test->selected) {
                    test->selected = true;
                    if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
                        gchar* folder = g_path_get_dirname(test->answer.front().c_str());
                        gchar* name = g_path_get_basename(test->answer.front().c_str());
                        gtk_file_chooser_set_current_folder(chooser, folder);
                        gtk_file_chooser_set_current_name(chooser, name);
                        g_free(folder);
                        g_free(name);
                    } else if (action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER) {
                        gtk_file_chooser_set_current_folder(chooser, test->answer.front().c_str());
                    } else {
                        gtk_file_chooser_set_current_folder(chooser, test->dir.c_str());
                    }
                    return G_SOURCE_CONTINUE;
                }
                if (action == GTK_FILE_CHOOSER_ACTION_OPEN && test->answer.size() > 1) {
                    gtk_file_chooser_select_all(chooser); // the folder holds just the answer's files
                } else if (action == GTK_FILE_CHOOSER_ACTION_OPEN) {
                    gtk_file_chooser_select_filename(chooser, test->answer.front().c_str());
                }
                GSList* chosen = gtk_file_chooser_get_filenames(chooser);
                const guint count = g_slist_length(chosen);
                g_slist_free_full(chosen, g_free);
                gchar* current = gtk_file_chooser_get_filename(chooser);
                const bool folderShown = action != GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER ||
                                         (current && test->answer.front() == current);
                g_free(current);
                if (count < test->answer.size() || !folderShown) {
                    return G_SOURCE_CONTINUE;
                }
                test->selected = false;
                gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
                return G_SOURCE_REMOVE;
            },
            this);
    }

    std::string dir;
    std::vector<std::string> answer;
    bool selected = false;
};
} // namespace

TEST_F(RequestersTest, OpenOneOrManyFiles) {
    Answer({dir + "/kick.wav"});
    char* one = Twinview::BrowseForFiles("Import", dir.c_str(), nullptr, false, "Audio\0*.wav;*.aif\0\0");
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(std::string(one), dir + "/kick.wav");
    EXPECT_EQ(one[std::strlen(one) + 1], 0) << "ended by an empty string";
    std::free(one);

    Answer({dir + "/kick.wav", dir + "/snare.wav"});
    char* many = Twinview::BrowseForFiles("Import", dir.c_str(), nullptr, true, nullptr);
    ASSERT_NE(many, nullptr);
    std::vector<std::string> parts;
    for (const char* p = many; *p; p += std::strlen(p) + 1) {
        parts.emplace_back(p);
    }
    std::free(many);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0], dir) << "the folder first";
    std::sort(parts.begin() + 1, parts.end());
    EXPECT_EQ(parts[1], "kick.wav");
    EXPECT_EQ(parts[2], "snare.wav");

    Answer({});
    EXPECT_EQ(Twinview::BrowseForFiles("Import", dir.c_str(), nullptr, false, nullptr), nullptr)
        << "cancelled";
}

TEST_F(RequestersTest, SaveFileAndFolderFillTheirBuffers) {
    std::vector<char> buffer(Twinview::kSaveFileBufferSize, 'x');
    Answer({dir + "/mix.wav"});
    ASSERT_TRUE(Twinview::BrowseForSaveFile("Render", dir.c_str(), "mix.wav", nullptr, buffer.data(),
                                            static_cast<int>(buffer.size())));
    EXPECT_EQ(std::string(buffer.data()), dir + "/mix.wav");

    Answer({});
    EXPECT_FALSE(Twinview::BrowseForSaveFile("Render", dir.c_str(), "mix.wav", nullptr, buffer.data(),
                                             static_cast<int>(buffer.size())));
    EXPECT_EQ(buffer[0], 0) << "empty when cancelled";

    char folder[Twinview::kFolderBufferSize];
    Answer({dir});
    ASSERT_TRUE(Twinview::BrowseForDirectory("Samples", g_get_tmp_dir(), folder, sizeof folder));
    EXPECT_EQ(std::string(folder), dir);
    char tiny[4];
    Answer({dir});
    EXPECT_FALSE(Twinview::BrowseForDirectory("Samples", g_get_tmp_dir(), tiny, sizeof tiny))
        << "a path that does not fit is no answer";
    EXPECT_EQ(tiny[0], 0);
}
