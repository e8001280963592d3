// render/screen.h - the clipboard snapshot, the file dialogs and the other small screen services.
//
// The snapshot holds the clipboard's image as PNG bytes and its text as
// UTF-8 bytes (each empty when the clipboard has none); the application
// reads it in pieces of 32768 bytes through the toolkit's functions. Every
// new snapshot asks for a start pass, so that the values read from it are
// computed again. Everything here runs on the GUI thread.
#pragma once

#include <cstdint>
#include <string>

#include "type/strings_.h"

constexpr uint32_t kScreen_ClipboardPiece = 32768;

// --- the clipboard ---------------------------------------------------------

// A new snapshot of the system clipboard (not the selection), then a start pass.
void Screen_ReadClipboard();
// Plain text, or plain text NUL HTML in one mime data object; then a new snapshot.
void Screen_SetClipboard(const std::string& text);
// As Screen_SetClipboard, appended to the clipboard's current plain text and HTML.
void Screen_AppendClipboard(const std::string& text);
bool Screen_ClipboardHasImage();
bool Screen_ClipboardHasText();
uint32_t Screen_ClipboardImageChunks();
// The image bytes from i * 32768, at most 32768 of them (i below the number of pieces).
String Screen_ClipboardImageChunk(uint32_t i);
// The text's first 32768 bytes at most.
String Screen_ClipboardText();
// The toolkit's views of the snapshot: its shape and one part of it.
uint32_t Screen_IsClipboardFull();
String Screen_ClipboardContent(uint32_t part);

// --- dialogs and requests --------------------------------------------------

// The open (one or several names, joined by NUL) or save dialog; a chosen
// answer is queued for "Application_FileDialogCompleted" under the tag.
void Screen_FileDialog(bool open, bool multiple, const std::string& caption, const std::string& directory,
                       const std::string& filter, const std::string& selectedFilter, const std::string& tag);
// The dialog itself (tests replace it): the answer, empty when cancelled.
using Screen_FileChooser = std::string (*)(bool open, bool multiple, const std::string& caption,
                                           const std::string& directory, const std::string& filter,
                                           const std::string& selectedFilter);
void Screen_SetFileChooser(Screen_FileChooser chooser);

void Screen_EnterWhatsThis();
bool Screen_IsInWhatsThisMode();
void Screen_Beep();

// --- style queries ---------------------------------------------------------

uint32_t Screen_PixelMetric(uint32_t type);
uint32_t Screen_PaletteColor(uint32_t type);

// --- the seams -------------------------------------------------------------

struct Run_GuiHooks;
struct SystemMethod_GuiHooks;
// The clipboard's change signal and the start of the event loop take a snapshot.
void Screen_FillRunHooks(Run_GuiHooks& hooks);
// The toolkit's clipboard, palette and what's-this functions and values, the
// clipboard and what's-this methods, the file dialog's queued request.
void Screen_FillMethodHooks(SystemMethod_GuiHooks& hooks);
void Screen_InstallHooks();
void Screen_UninstallHooks();
