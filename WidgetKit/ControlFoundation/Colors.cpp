#include "WidgetKit/ControlFoundation/Colors.h"

#include "PaneShim/Drawing/GdiObjects.h"
#include "PaneShim/WindowLayer/Message.h"
#include "PaneShim/WindowLayer/Preferences.h"

#include <algorithm>
#include <cstring>

namespace Quendra {

Colors* Colors::_instance = nullptr;
std::vector<std::uint32_t> ColorsPointedDefault;

namespace {

struct DefaultColour {
    const char* name;
    std::uint32_t value;
    std::uint8_t deprecated;
};

// The built-in dark theme of warm greys with light text.
const DefaultColour kDefaults[ColorId::NumColors] = {
    {"Background: windows", 0x00322B28u, 0},                            // 0
    {"[OLD] Time bar", 0x0040C0F0u, 1},                                 // 1
    {"[OLD] Wave file name", 0x0038312Eu, 1},                           // 2
    {"[OLD] Default MIDI track color", 0x0038312Eu, 1},                 // 3
    {"Selection: frame", 0x00A87E5Au, 0},                               // 4
    {"Tracks perimeter", 0x00514742u, 1},                               // 5
    {"[OLD] Axes", 0x0038312Eu, 1},                                     // 6
    {"[OLD] Waveform color", 0x00D9B36Fu, 1},                           // 7
    {"[OLD] Part extend handle", 0x0048403Cu, 1},                       // 8
    {"Wave files link", 0x0038312Eu, 1},                                // 9
    {"[OLD] Mixer text", 0x00DAE1E5u, 1},                               // 10
    {"Piano roll grid", 0x00514742u, 1},                                // 11
    {"Background: Piano roll", 0x0038312Eu, 0},                         // 12
    {"Piano roll measure", 0x0038312Eu, 1},                             // 13
    {"[OLD] Wave file background 1", 0x0038312Eu, 1},                   // 14
    {"[OLD] Wave file background 2", 0x0038312Eu, 1},                   // 15
    {"[OLD] Selected wave file background 1", 0x00A87E5Au, 1},          // 16
    {"[OLD] Selected wave file background 2", 0x00A87E5Au, 1},          // 17
    {"Dialog box background", 0x0038312Eu, 1},                          // 18
    {"Dialog box background alt", 0x0038312Eu, 1},                      // 19
    {"[OLD] MIDI track mixer background 1", 0x0038312Eu, 1},            // 20
    {"MIDI channel background", 0x0038312Eu, 0},                        // 21
    {"[OLD] Group mixer background 1", 0x0038312Eu, 1},                 // 22
    {"Group channel background", 0x0038312Eu, 0},                       // 23
    {"[OLD] Instrument mixer background 1", 0x0038312Eu, 1},            // 24
    {"Instrument channel background", 0x0038312Eu, 0},                  // 25
    {"[OLD] ReWire mixer background 1", 0x0038312Eu, 1},                // 26
    {"ReWire channel background", 0x0038312Eu, 0},                      // 27
    {"[OLD] Timeline background", 0x0038312Eu, 1},                      // 28
    {"Evolution: track volume", 0x0040A0F0u, 0},                        // 29
    {"Evolution: track pan", 0x0040A0F0u, 0},                           // 30
    {"Evolution: master volume", 0x0040A0F0u, 0},                       // 31
    {"Evolution: master pan", 0x0040A0F0u, 0},                          // 32
    {"Evolution: aux send volume", 0x0040A0F0u, 0},                     // 33
    {"Evolution: aux send pan", 0x0040A0F0u, 0},                        // 34
    {"Evolution: aux return volume", 0x0040A0F0u, 0},                   // 35
    {"Evolution: aux return pan", 0x0040A0F0u, 0},                      // 36
    {"Evolution: effect parameter", 0x0040A0F0u, 0},                    // 37
    {"Evolution: group channel volume", 0x0040A0F0u, 0},                // 38
    {"Evolution: group channel pan", 0x0040A0F0u, 0},                   // 39
    {"Effects list background 1", 0x0038312Eu, 1},                      // 40
    {"Effects list background 2", 0x0038312Eu, 1},                      // 41
    {"Effects list text", 0x00DAE1E5u, 1},                              // 42
    {"[OLD] Docked window caption 1", 0x0038312Eu, 1},                  // 43
    {"[OLD] Docked window caption 2", 0x0038312Eu, 1},                  // 44
    {"[OLD] Window caption 1", 0x0038312Eu, 1},                         // 45
    {"[OLD] Window caption 2", 0x0038312Eu, 1},                         // 46
    {"[OLD] Menu left bar 1", 0x0040C0F0u, 1},                          // 47
    {"[OLD] Menu left bar 2", 0x0040C0F0u, 1},                          // 48
    {"[OLD] Menu left bar 3", 0x0040C0F0u, 1},                          // 49
    {"Menu background", 0x0038312Eu, 1},                                // 50
    {"[OLD] Menu item under mouse background", 0x0038312Eu, 1},         // 51
    {"Menu outline", 0x00514742u, 1},                                   // 52
    {"[OLD] Main menu selected item 1", 0x00A87E5Au, 1},                // 53
    {"[OLD] Main menu selected item 2", 0x00A87E5Au, 1},                // 54
    {"[OLD] Menu checked item background highlighted", 0x00A87E5Au, 1}, // 55
    {"[OLD] Menu checked item background", 0x0038312Eu, 1},             // 56
    {"Time axis text back", 0x00DAE1E5u, 1},                            // 57
    {"Time axis text front", 0x00DAE1E5u, 1},                           // 58
    {"[OLD] Window title", 0x0038312Eu, 1},                             // 59
    {"[OLD] Window title disabled", 0x007D736Cu, 1},                    // 60
    {"Window title text", 0x00DAE1E5u, 1},                              // 61
    {"[OLD] Window title text docked", 0x00DAE1E5u, 1},                 // 62
    {"Selected MIDI track background 1", 0x00A87E5Au, 1},               // 63
    {"Selected MIDI track background 2", 0x00A87E5Au, 1},               // 64
    {"Checked button background", 0x0048403Cu, 1},                      // 65
    {"Namebar track name text color", 0x00DAE1E5u, 1},                  // 66
    {"Signal Path node outline", 0x00514742u, 0},                       // 67
    {"Signal Path node text", 0x00DAE1E5u, 0},                          // 68
    {"Signal Path channel node", 0x0038312Eu, 0},                       // 69
    {"Signal Path intra-channel node", 0x0038312Eu, 0},                 // 70
    {"Signal Path node to node connection", 0x0038312Eu, 0},            // 71
    {"Signal Path node to node bypassed connection", 0x0038312Eu, 0},   // 72
    {"Signal Path node Pin", 0x0038312Eu, 0},                           // 73
    {"Signal Path efx bypass off", 0x0038312Eu, 0},                     // 74
    {"Text: input background (dark)", 0x001A1816u, 0},                  // 75
    {"Text Controls background 2", 0x00DAE1E5u, 1},                     // 76
    {"Controls: outline", 0x00514742u, 0},                              // 77
    {"Time Position Control Text", 0x00DAE1E5u, 1},                     // 78
    {"About Box Text", 0x00DAE1E5u, 1},                                 // 79
    {"Background: dark panes", 0x001E1A18u, 0},                         // 80
    {"Drop-down list background", 0x0038312Eu, 1},                      // 81
    {"Text: secondary", 0x00E5E3DFu, 0},                                // 82
    {"Muted Part Waveform overlay", 0x0030B0E0u, 0},                    // 83
    {"Inactive Part in Take Lane", 0x0038312Eu, 0},                     // 84
    {"Undo History next command", 0x0038312Eu, 1},                      // 85
    {"Undo History previous command", 0x0038312Eu, 1},                  // 86
    {"List Box Column Separator", 0x00514742u, 1},                      // 87
    {"List Box Header", 0x0038312Eu, 1},                                // 88
    {"List Box Header Text", 0x00DAE1E5u, 1},                           // 89
    {"List Box Background Actual", 0x0038312Eu, 1},                     // 90
    {"List Box Selection Background", 0x00A87E5Au, 1},                  // 91
    {"List Box Selection Contour", 0x00A87E5Au, 1},                     // 92
    {"List Box Text", 0x00DAE1E5u, 1},                                  // 93
    {"List Box Text Highlighted", 0x00A87E5Au, 1},                      // 94
    {"List Box Text Error (e.g. missing plugin)", 0x00DAE1E5u, 1},      // 95
    {"Mixer text (warning)", 0x00DAE1E5u, 1},                           // 96
    {"Text: disabled", 0x007D736Cu, 0},                                 // 97
    {"Search box", 0x0038312Eu, 1},                                     // 98
    {"Temporal selection: timeline", 0x00A87E5Au, 0},                   // 99
    {"Temporal selection: Piano roll", 0x00A87E5Au, 0},                 // 100
    {"Effects browser background", 0x0038312Eu, 1},                     // 101
    {"Effects browser text", 0x00DAE1E5u, 1},                           // 102
    {"Piano key upper right corner", 0x0038312Eu, 1},                   // 103
    {"Piano key upper segment", 0x0038312Eu, 1},                        // 104
    {"[OLD] Piano key horizontal separator", 0x00514742u, 1},           // 105
    {"[OLD] Piano key horizontal separator 3d bevel", 0x00514742u, 1},  // 106
    {"Piano white key", 0x0038312Eu, 1},                                // 107
    {"Piano selected key", 0x00A87E5Au, 1},                             // 108
    {"Piano note text", 0x00DAE1E5u, 1},                                // 109
    {"Piano black key (inner)", 0x0038312Eu, 1},                        // 110
    {"Piano black key", 0x0038312Eu, 1},                                // 111
    {"Piano Roll note outline", 0x00514742u, 1},                        // 112
    {"Piano Roll note outline selected", 0x00A87E5Au, 1},               // 113
    {"[OLD] Piano Roll horizontal separator", 0x00514742u, 1},          // 114
    {"Piano Roll horizontal octave separator", 0x00514742u, 1},         // 115
    {"Piano Roll selection caret", 0x00A87E5Au, 1},                     // 116
    {"Timeline selection caret", 0x00A87E5Au, 1},                       // 117
    {"Window Splitter", 0x00514742u, 1},                                // 118
    {"[OLD] Window Splitter 2", 0x00514742u, 1},                        // 119
    {"Crossfade envelope", 0x0038312Eu, 0},                             // 120
    {"[OLD] Docked window caption 1", 0x0038312Eu, 1},                  // 121
    {"[OLD] Docked window caption 2", 0x0038312Eu, 1},                  // 122
    {"[OLD] Window caption 1", 0x0038312Eu, 1},                         // 123
    {"[OLD] Window caption 2", 0x0038312Eu, 1},                         // 124
    {"Grid", 0x00514742u, 0},                                           // 125
    {"Grid measure", 0x00514742u, 0},                                   // 126
    {"Listbox scrollbar background", 0x0040C0F0u, 1},                   // 127
    {"Scrollbar handle 1", 0x0048403Cu, 1},                             // 128
    {"Scrollbar handle 2", 0x0048403Cu, 1},                             // 129
    {"Scrollbar contour", 0x00514742u, 1},                              // 130
    {"Scrollbar background", 0x0040C0F0u, 1},                           // 131
    {"Scrollbar background clicked", 0x0040C0F0u, 1},                   // 132
    {"[OLD] Time axis loop markers", 0x0040C0F0u, 1},                   // 133
    {"[OLD] Time axis song start/stop markers", 0x0040C0F0u, 1},        // 134
    {"[OLD] Loop Bar Active", 0x0040C0F0u, 1},                          // 135
    {"[OLD] Loop Bar Inactive", 0x0040C0F0u, 1},                        // 136
    {"[OLD] Horizontal slider background 1", 0x0038312Eu, 1},           // 137
    {"[OLD] Horizontal slider background 2", 0x0038312Eu, 1},           // 138
    {"[OLD] Master mixer background 1", 0x0038312Eu, 1},                // 139
    {"Master mixer background", 0x0038312Eu, 0},                        // 140
    {"[OLD] Aux mixer background 1", 0x0038312Eu, 1},                   // 141
    {"Aux mixer background", 0x0038312Eu, 0},                           // 142
    {"Marker popup background 1", 0x0040C0F0u, 1},                      // 143
    {"Marker popup background 2", 0x0040C0F0u, 1},                      // 144
    {"Main mixer background 1", 0x0038312Eu, 1},                        // 145
    {"Main mixer background 2", 0x0038312Eu, 1},                        // 146
    {"Mixer stripe contour 1", 0x00514742u, 1},                         // 147
    {"Mixer stripe contour 2", 0x00514742u, 1},                         // 148
    {"Selection: outline of selected items", 0x00A87E5Au, 0},           // 149
    {"Mixer stripe selected contour 2", 0x00A87E5Au, 1},                // 150
    {"Marker Border", 0x00514742u, 1},                                  // 151
    {"Transport vertical bar", 0x0040C0F0u, 0},                         // 152
    {"Loop vertical bar", 0x0040C0F0u, 0},                              // 153
    {"[OLD] Marker popup text", 0x00DAE1E5u, 1},                        // 154
    {"[OLD] Marker popup border", 0x00514742u, 1},                      // 155
    {"Start playback bar", 0x0040C0F0u, 1},                             // 156
    {"Stop playback bar", 0x0040C0F0u, 1},                              // 157
    {"Velocity drawing pen", 0x0038312Eu, 1},                           // 158
    {"[OLD]", 0x0038312Eu, 1},                                          // 159
    {"[OLD] Timeline Track Separator Line", 0x00514742u, 1},            // 160
    {"Timeline Track Selected Line", 0x00A87E5Au, 1},                   // 161
    {"Surround Panner Control Internal Gradient", 0x0048403Cu, 0},      // 162
    {"Surround Panner Control Contour", 0x00514742u, 0},                // 163
    {"Surround Panner Light Gray", 0x0038312Eu, 0},                     // 164
    {"Surround Panner Dark Gray", 0x0038312Eu, 0},                      // 165
    {"Surround Panner Control External Gradient", 0x0048403Cu, 0},      // 166
    {"[OLD] Control: buttons hover", 0x0048403Cu, 1},                   // 167
    {"Scrollbar handle 2 hover", 0x0048403Cu, 1},                       // 168
    {"Scrollbar contour hover", 0x00514742u, 1},                        // 169
    {"Text: selected items", 0x00A87E5Au, 1},                           // 170
    {"List Box Row Separator", 0x00514742u, 1},                         // 171
    {"Mixer channel label", 0x00DAE1E5u, 1},                            // 172
    {"Transient Marker Bar", 0x0040C0F0u, 0},                           // 173
    {"Plovera: timeline", 0x0038312Eu, 0},                              // 174
    {"Pure Data Theme Dark", 0x0038312Eu, 0},                           // 175
    {"Pure Data Theme White", 0x0038312Eu, 0},                          // 176
    {"Plovera: accent", 0x002E8AE8u, 0},                                // 177
    {"[OLD] Step Sequencer mixer background 1", 0x0038312Eu, 1},        // 178
    {"Step Sequencer track channel background", 0x0038312Eu, 0},        // 179
    {"Time axis background", 0x0038312Eu, 1},                           // 180
    {"Time bar triangle", 0x0040C0F0u, 1},                              // 181
    {"Time bar triangle border", 0x00514742u, 1},                       // 182
    {"Listbox background", 0x0038312Eu, 1},                             // 183
    {"Drop down menu background", 0x0038312Eu, 1},                      // 184
    {"Default Marker Color", 0x0040C0F0u, 1},                           // 185
    {"[OLD] Audio track mixer background 1", 0x0038312Eu, 1},           // 186
    {"Audio track channel background", 0x0038312Eu, 0},                 // 187
    {"Plovera: stripe", 0x0038312Eu, 0},                                // 188
    {"Namebar background", 0x0040C0F0u, 1},                             // 189
    {"Mixers background", 0x0038312Eu, 1},                              // 190
    {"Big VU background", 0x0038312Eu, 1},                              // 191
    {"Namebar track slider handle", 0x0048403Cu, 1},                    // 192
    {"Namebar track slider outline", 0x00514742u, 1},                   // 193
    {"Evolution: effect parameter (disabled)", 0x007D736Cu, 0},         // 194
    {"Control panel text", 0x00DAE1E5u, 1},                             // 195
    {"Vumeters background", 0x00D9B36Fu, 1},                            // 196
    {"Control screen background", 0x0048403Cu, 1},                      // 197
    {"Vumeter Clip off", 0x00D9B36Fu, 1},                               // 198
    {"Divider: splitters, grid, borders", 0x00514742u, 0},              // 199
    {"Waveform", 0x00000000u, 0},                                       // 200
    {"Background: headers and selected items", 0x003C3531u, 0},         // 201
    {"Controls: background", 0x0048403Cu, 0},                           // 202
    {"Small icon button", 0x0048403Cu, 1},                              // 203
    {"Window caption", 0x0038312Eu, 1},                                 // 204
    {"Window caption button", 0x00DAE1E5u, 1},                          // 205
    {"Window caption button disabled", 0x007D736Cu, 1},                 // 206
    {"Toolback button background", 0x0048403Cu, 1},                     // 207
    {"Toolback button background checked", 0x0048403Cu, 1},             // 208
    {"Spectrum background", 0x0038312Eu, 1},                            // 209
    {"EQ band properties", 0x0038312Eu, 1},                             // 210
    {"EQ band properties contour", 0x00514742u, 1},                     // 211
    {"Knob border", 0x00514742u, 1},                                    // 212
    {"Knob fill", 0x0048403Cu, 1},                                      // 213
    {"Knob fill", 0x0048403Cu, 1},                                      // 214
    {"Plugin knob host", 0x0048403Cu, 1},                               // 215
    {"Plugin border", 0x00514742u, 1},                                  // 216
    {"Plugin unselected tab", 0x00A87E5Au, 1},                          // 217
    {"Plugin fill", 0x0038312Eu, 1},                                    // 218
    {"Plugin text", 0x00DAE1E5u, 1},                                    // 219
    {"Plugin stereo editing background", 0x0038312Eu, 1},               // 220
    {"Plugin background", 0x0038312Eu, 0},                              // 221
    {"Plugin button text", 0x00DAE1E5u, 1},                             // 222
    {"EQ dynamic response", 0x00D9B36Fu, 0},                            // 223
    {"Channel Eq Background", 0x0038312Eu, 1},                          // 224
    {"Stereo image background", 0x0038312Eu, 1},                        // 225
    {"Knob background", 0x0048403Cu, 1},                                // 226
    {"Knob indicator", 0x0048403Cu, 1},                                 // 227
    {"Knob stroke", 0x0048403Cu, 1},                                    // 228
    {"Text", 0x00FAF9F8u, 0},                                           // 229
    {"Menu Text", 0x00DAE1E5u, 1},                                      // 230
    {"Text selection", 0x00A87E5Au, 1},                                 // 231
    {"Highlight stroke", 0x00A87E5Au, 1},                               // 232
    {"Progress Bar background", 0x00D9B36Fu, 1},                        // 233
    {"Progress Bar", 0x00D9B36Fu, 1},                                   // 234
    {"Progress Bar Highlight", 0x00A87E5Au, 1},                         // 235
    {"Theme: accent 3", 0x004AC98Fu, 0},                                // 236
    {"Text accent more", 0x002E8AE8u, 1},                               // 237
    {"Text play on", 0x00DAE1E5u, 1},                                   // 238
    {"Text play on", 0x00DAE1E5u, 1},                                   // 239
    {"Transport button on", 0x0048403Cu, 1},                            // 240
    {"Rec on", 0x00313CE0u, 0},                                         // 241
    {"Theme: accent 1", 0x002E8AE8u, 0},                                // 242
    {"Background: control panel", 0x0048403Cu, 0},                      // 243
    {"Graphic EQ bands", 0x00D9B36Fu, 1},                               // 244
    {"Graphic EQ response curve", 0x00D9B36Fu, 1},                      // 245
    {"Multiband Compressor meters", 0x00D9B36Fu, 0},                    // 246
    {"Multiband Compressor gain reduction", 0x0038312Eu, 0},            // 247
    {"Multiband Compressor low band", 0x0038312Eu, 0},                  // 248
    {"Multiband Compressor mid band", 0x0038312Eu, 0},                  // 249
    {"Multiband Compressor high band", 0x0038312Eu, 0},                 // 250
    {"Knob arc", 0x00D9B36Fu, 1},                                       // 251
    {"Knob arc background", 0x00D9B36Fu, 1},                            // 252
    {"Plugin section title", 0x0038312Eu, 1},                           // 253
    {"Plugin label", 0x00DAE1E5u, 1},                                   // 254
    {"Plugin accent", 0x002E8AE8u, 1},                                  // 255
    {"Plugin accent light", 0x002E8AE8u, 1},                            // 256
    {"Plugin page dot", 0x0038312Eu, 1},                                // 257
    {"Plugin menu fill", 0x0038312Eu, 1},                               // 258
    {"Plugin menu border", 0x00514742u, 1},                             // 259
    {"Plugin menu text", 0x00DAE1E5u, 1},                               // 260
    {"Plugin knob value", 0x0048403Cu, 1},                              // 261
    {"Mute button on", 0x0030B0E0u, 0},                                 // 262
    {"Solo button on", 0x005CB84Cu, 0},                                 // 263
    {"Exclusive solo button on", 0x005CB84Cu, 1},                       // 264
    {"EQ button on", 0x0048403Cu, 1},                                   // 265
    {"Text: on selected (dark)", 0x00120E0Du, 0},                       // 266
    {"List view background", 0x0038312Eu, 1},                           // 267
    {"List view dark background", 0x0038312Eu, 1},                      // 268
    {"List view item", 0x0038312Eu, 1},                                 // 269
    {"List view text", 0x00DAE1E5u, 1},                                 // 270
    {"List view missing file text", 0x00DAE1E5u, 1},                    // 271
    {"List view selected item", 0x00A87E5Au, 1},                        // 272
    {"List view header", 0x0038312Eu, 1},                               // 273
    {"List view header background", 0x0038312Eu, 1},                    // 274
    {"List view folder", 0x0038312Eu, 1},                               // 275
    {"List view focused selection", 0x00A87E5Au, 1},                    // 276
    {"Sampler accent", 0x002E8AE8u, 1},                                 // 277
    {"Theme: accent 2", 0x00D6A73Fu, 0},                                // 278
    {"Step sequencer step on", 0x0038312Eu, 1},                         // 279
    {"Step sequencer step off", 0x0038312Eu, 1},                        // 280
    {"Step sequencer background", 0x0038312Eu, 1},                      // 281
    {"Step sequencer button on", 0x0048403Cu, 1},                       // 282
    {"Add-on manager background", 0x0038312Eu, 1},                      // 283
    {"Add-on manager button", 0x0048403Cu, 1},                          // 284
    {"Add-on manager accent", 0x002E8AE8u, 1},                          // 285
    {"Add-on manager download", 0x0038312Eu, 1},                        // 286
    {"Song browser sidebar", 0x0040C0F0u, 1},                           // 287
    {"Toolbar background", 0x0040C0F0u, 1},                             // 288
    {"Menu toolbar background", 0x0040C0F0u, 1},                        // 289
    {"Quick guide background", 0x0038312Eu, 1},                         // 290
    {"Piano roll caption background", 0x0038312Eu, 1},                  // 291
    {"Toolbar customizer button", 0x0048403Cu, 1},                      // 292
    {"Toolbar customizer button on", 0x0048403Cu, 1},                   // 293
    {"Toolbar customizer order button", 0x0048403Cu, 1},                // 294
    {"Toolbar customizer order button on", 0x0048403Cu, 1},             // 295
    {"Toolbar customizer add button", 0x0048403Cu, 1},                  // 296
    {"Toolbar customizer add button on", 0x0048403Cu, 1},               // 297
    {"Timeline button", 0x0048403Cu, 1},                                // 298
    {"Timeline button on", 0x0048403Cu, 1},                             // 299
    {"Timeline button border", 0x00514742u, 1},                         // 300
    {"Timeline button border on", 0x00514742u, 1},                      // 301
    {"Stripe buttons background", 0x0048403Cu, 0},                      // 302
    {"Transport button blink", 0x0048403Cu, 1},                         // 303
    {"Effect shell list item", 0x0038312Eu, 1},                         // 304
    {"Add-on manager button gradient bottom", 0x0048403Cu, 1},          // 305
    {"List view waveform background", 0x00D9B36Fu, 1},                  // 306
    {"List view background text", 0x00DAE1E5u, 1},                      // 307
    {"Sampler button background", 0x0048403Cu, 1},                      // 308
    {"Sampler waveform dark", 0x00D9B36Fu, 1},                          // 309
    {"Sampler accent edges", 0x002E8AE8u, 1},                           // 310
    {"Control screen dim labels", 0x00DAE1E5u, 1},                      // 311
    {"Mute button on (bypassed)", 0x0030B0E0u, 1},                      // 312
    {"Solo button on (bypassed)", 0x005CB84Cu, 1},                      // 313
    {"Timeline main window background", 0x0038312Eu, 1},                // 314
    {"Latency plugin", 0x0038312Eu, 0},                                 // 315
    {"Track navigator", 0x0038312Eu, 0},                                // 316
    {"Vumeter bottom", 0x00D9B36Fu, 0},                                 // 317
    {"Vumeter top", 0x00D9B36Fu, 0},                                    // 318
    {"Window caption while docking", 0x0038312Eu, 0},                   // 319
    {"Punch-in loop bar", 0x0040C0F0u, 0},                              // 320
    {"Text (dark)", 0x00120E0Du, 0},                                    // 321
    {"Text: secondary (dark)", 0x002C2827u, 0},                         // 322
    {"Text: on selected", 0x00F6F4F2u, 0},                              // 323
    {"Text: disabled (dark)", 0x00898683u, 0},                          // 324
    {"Icons", 0x00DAE1E5u, 0},                                          // 325
    {"Icons: disabled", 0x007D736Cu, 0},                                // 326
    {"Waveform: sampler", 0x00D9B36Fu, 0},                              // 327
    {"Effects: dynamics and EQ", 0x00C69C7Au, 0},                       // 328
    {"Effects: drive and amps", 0x00C69C7Au, 0},                        // 329
    {"Effects: space and time", 0x00C69C7Au, 0},                        // 330
    {"Effects: modulation and pitch", 0x00C69C7Au, 0},                  // 331
    {"Effects: utilities", 0x00C69C7Au, 0},                             // 332
    {"Background: track names", 0x0038312Eu, 0},                        // 333
    {"Background: timeline", 0x0038312Eu, 0},                           // 334
    {"Icons (dark)", 0x00DAE1E5u, 0},                                   // 335
};

int Clamp255(int v) {
    return std::clamp(v, 0, 255);
}

COLORREF AddToChannels(COLORREF c, int delta) {
    return RGB(Clamp255(GetRValue(c) + delta), Clamp255(GetGValue(c) + delta),
               Clamp255(GetBValue(c) + delta));
}

int WeightedSum(COLORREF c) {
    return 299 * GetRValue(c) + 587 * GetGValue(c) + 114 * GetBValue(c);
}

} // namespace

Colors::Colors() {
    ColorsPointedDefault.assign(ColorId::NumColors, 0);
    entries_.reserve(ColorId::NumColors);
    for (int i = 0; i < ColorId::NumColors; ++i) {
        _qndra_colors entry;
        std::strncpy(entry.name, kDefaults[i].name, sizeof entry.name - 1);
        entry.value = &ColorsPointedDefault[i];
        entry.defaultValue = kDefaults[i].value;
        ColorsPointedDefault[i] = kDefaults[i].value;
        entries_.push_back(entry);
    }
    // Overlays drawn see-through from the start.
    for (auto [id, alpha] :
         {std::pair{ColorId::MutedPartWaveformOverlay, 135}, std::pair{ColorId::InactivePartInTakeLane, 150},
          std::pair{ColorId::Waveform, 112}}) {
        entries_[id].alpha = alpha;
        entries_[id].defaultAlpha = alpha;
    }
    // These take their translucency only once a skin loads (Defaults()).
    for (auto [id, alpha] :
         {std::pair{ColorId::ControlsOutline, 150}, std::pair{ColorId::TemporalSelectionTimeline, 60},
          std::pair{ColorId::TemporalSelectionPianoRoll, 32}, std::pair{ColorId::TransportVerticalBar, 180},
          std::pair{ColorId::LoopVerticalBar, 40}})
        entries_[id].defaultAlpha = alpha;
}

bool Colors::_qndra_colors::WantDefaultWindowsColor(UIColors id) {
    return id == ColorId::BackgroundWindows || id == ColorId::TextDisabled || id == ColorId::Text;
}

COLORREF Colors::GetSystemColor(UIColors id, bool* isSystem) {
    int index = -1;
    if (id == ColorId::BackgroundWindows)
        index = 15; // button face
    else if (id == ColorId::TextDisabled)
        index = 17; // grey text
    else if (id == ColorId::Text)
        index = 18; // button text
    if (isSystem)
        *isSystem = index >= 0;
    return index >= 0 ? ::GetSysColor(index) : 0;
}

COLORREF Colors::Get(UIColors id, float delta) const {
    return AddToChannels(Get(id), static_cast<int>(delta));
}

void Colors::SetColor(UIColors id, UI::Color colour) {
    *entries_[id].value = RGB(colour.GetRed(), colour.GetGreen(), colour.GetBlue());
    entries_[id].alpha = colour.GetAlpha();
}

bool Colors::UsingWindowsBaseColor() const {
    return Get(ColorId::BackgroundWindows) == ::GetSysColor(15);
}

bool Colors::IsDeprecated(UIColors id) {
    const unsigned index = static_cast<unsigned>(id);
    return index < ColorId::NumColors && kDefaults[index].deprecated != 0;
}

HBRUSH Colors::GetTextControlsBackgroundBrush() {
    const COLORREF colour = Get(ColorId::TextInputBackgroundDark);
    if (!textControlsBrush_ || colour != textControlsBrushColour_) {
        textControlsBrush_ = Quendra::Gdi::CreateSolidBrush(colour);
        textControlsBrushColour_ = colour;
        // Handles given out earlier stay valid: every brush is kept.
        brushesHandedOut_.push_back(textControlsBrush_);
    }
    return textControlsBrush_;
}

int Colors::Luminance(COLORREF c) {
    return WeightedSum(c) / 1000;
}

bool Colors::IsLightColor(COLORREF c) {
    return WeightedSum(c) >= 129000;
}

COLORREF Colors::GetBrightnessVariant(UIColors id, float amount) const {
    const COLORREF c = Get(id);
    const float step = WeightedSum(c) < 129000 ? amount : -amount;
    return AddToChannels(c, static_cast<int>(step));
}

UI::Color Colors::TextColorContrastOn(UIColors a, UIColors b, COLORREF background) const {
    const int lbg = Luminance(background);
    const COLORREF ca = Get(a), cb = Get(b);
    const COLORREF candidate = std::abs(Luminance(ca) - lbg) < std::abs(Luminance(cb) - lbg) ? cb : ca;
    const int d = Luminance(candidate) - lbg;
    if (d < -89 || d > 89)
        return UI::Color::FromCOLORREF(candidate, 255);
    const int shift = (d >= 0 ? 90 : -90) - d;
    return UI::Color::FromCOLORREF(AddToChannels(candidate, shift), 255);
}

void Colors::Defaults() {
    for (auto& entry : entries_) {
        *entry.value = entry.defaultValue;
        entry.alpha = entry.defaultAlpha == -1 ? 255 : entry.defaultAlpha;
    }
}

void Colors::ResizeColors(int n) {
    if (n <= Count())
        return;
    std::vector<bool> onOwnCell(entries_.size());
    for (std::size_t i = 0; i < entries_.size(); ++i)
        onOwnCell[i] = i < ColorsPointedDefault.size() && entries_[i].value == &ColorsPointedDefault[i];
    while (Count() < n) {
        ColorsPointedDefault.push_back(0);
        _qndra_colors entry;
        entries_.push_back(entry);
    }
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (i >= onOwnCell.size() || onOwnCell[i])
            entries_[i].value = &ColorsPointedDefault[i];
    }
}

void Colors::InitPointersFromArray(std::uint32_t** cells, int n) {
    for (int i = 0; i < n && i < Count(); ++i)
        entries_[i].value = cells[i];
}

} // namespace Quendra

nstr::nstr(int id) {
    buffer_[0] = 0;
    ::LoadString(nullptr, static_cast<UINT>(id), buffer_, sizeof buffer_);
    buffer_[sizeof buffer_ - 1] = 0;
}
