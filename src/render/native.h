// render/native.h - our own Qt pieces in place of the desktop's native ones: the signature pad in its
// borderless window, desktop notifications with their clicks, and the run's short on-screen alert.
//
// The pad covers the screen, records one stroke per finger (the mouse is
// one more), and on Return writes the strokes as a JPEG named by a new
// UUID in the temporary directory and queues (identifier, path) for
// "Application_FileDialogCompleted"; Escape closes it with no result. A
// failed write delivers nothing, and a second pad does not open over the
// first. Main thread only.
#pragma once

#include <QImage>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <string>

class QWidget;

// The requested size (0 or 1000000: not requested) on a view of that size: the image's size.
QSize Sign_OutputSize(uint32_t width, uint32_t height, const QSize& view);
// Opens the pad over the main screen (nothing while one is open); returns at once.
void Sign_OpenPad(const std::string& identifier, uint32_t width, uint32_t height);
// The same over the given area (tests); the pad's widget, null when one was already open.
QWidget* Sign_OpenPadOn(const QRect& area, const std::string& identifier, uint32_t width, uint32_t height);
QWidget* Sign_Pad();

// A desktop notification; a click on it hands the identifier to Run_DeliverTrayClick.
void Notify_Deliver(const std::string& title, const std::string& text, const std::string& identifier);
// The click of the last notification, as the tray icon reports it.
void Notify_Clicked();

// "Run::ShowEphemeralAlert": a grey window over everything, 4 s after the last call.
void Native_ShowAlert(const std::string& text);
QWidget* Native_AlertWindow();

// The run's actions and "Screen::InputSignature" (queued through the event loop).
void Native_InstallHooks();
void Native_UninstallHooks();
