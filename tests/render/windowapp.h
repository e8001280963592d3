// tests/render/windowapp.h - the control tests' application with every "Window" and "Menu" member, for the
// window and menu tests and the window benchmark.
//
// A window object is a natural of "win" and is its own Window_Flags (window
// 1120 is a message box with Ok, Cancel and the Information icon).
// Window_CloseRequested writes the name it gets into "Requested"; "Title",
// "Hidden", "ButtonText" and "WContent" are free columns with setters
// ("setTitle", "setHidden", "setButtonText", "setWContent"). A menu object is
// a natural of "menu": 900 is a spacer, 901 a separator line, every other an
// ordinary item; "ItemCount", "ItemAt" and "MenuText" are free columns with
// setters "setItemCount", "setItemAt" and "setMenuText".
#pragma once

#include <string>

#include "render/controlapp.h"

inline std::string WindowTest_Application() {
  return std::string(kControlApplication) + R"(
  wSelf: node 81 ref win
  node 69 ref wSelf str "Window_Flags"
  wNullN: node 64 ref win ref nat
  node 69 ref wNullN str "Window_IdleSteps"
  wNullB: node 64 ref win ref b
  node 69 ref wNullB str "Window_CloseAll"
  hidden: node 78 ref wNullB str "Hidden"
  node 69 ref hidden str "Window_Hidden"
  wNullS: node 64 ref win ref s
  title: node 78 ref wNullS str "Title"
  node 69 ref title str "Window_Title"
  text: node 78 ref wNullS str "Text"
  node 69 ref text str "Window_Text"
  node 69 ref wNullS str "Window_InformativeText"
  node 69 ref wNullS str "Window_Icon"
  wn: node 23 ref win ref nat
  ws: node 23 ref win ref s
  wb: node 23 ref win ref b
  wnNullS: node 64 ref wn ref s
  buttonText: node 78 ref wnNullS str "ButtonText"
  node 69 ref buttonText str "Window_ButtonText"
  wNullC: node 64 ref win ref ctl
  wcontent: node 78 ref wNullC str "WContent"
  node 69 ref wcontent str "Window_Content"
  wNullW: node 64 ref win ref win
  node 69 ref wNullW str "Window_CloseMessage"
  wNullM: node 64 ref win ref menu
  node 69 ref wNullM str "Window_MenuBar"
  node 69 ref wNullM str "Window_ToolBar"
  node 69 ref wNullM str "Window_ContextMenu"
  node 69 ref wNullB str "Window_BigToolBar"
  node 69 ref wNullB str "Window_Modified"
  node 69 ref wNullC str "Window_LeftStatus"
  node 69 ref wNullC str "Window_RightStatus"
  node 69 ref wNullN str "Window_Maximum"
  node 69 ref wNullN str "Window_Value"
  wsFirst: node 88 ref ws
  wsSecond: node 89 ref ws
  requested: node 78 ref wNullS str "Requested"
  request: node 206 ref wsFirst ref requested ref wsSecond
  node 196 ref request str "Window_CloseRequested"
  wnop: node 192 ref wn
  node 196 ref wnop str "Window_Idle"
  setTitle: node 206 ref wsFirst ref title ref wsSecond
  wbFirst: node 88 ref wb
  wbSecond: node 89 ref wb
  setHidden: node 206 ref wbFirst ref hidden ref wbSecond
  wns: node 23 ref wn ref s
  wnsK: node 88 ref wns
  wnsV: node 89 ref wns
  setButtonText: node 206 ref wnsK ref buttonText ref wnsV
  wc: node 23 ref win ref ctl
  wcK: node 88 ref wc
  wcV: node 89 ref wc
  setWContent: node 206 ref wcK ref wcontent ref wcV

  mSelf: node 81 ref menu
  m900: node 84 ref menu ref menu nat 900
  m901: node 84 ref menu ref menu nat 901
  isSpacer: node 99 ref b ref mSelf ref m900
  isLine: node 99 ref b ref mSelf ref m901
  mNullB: node 64 ref menu ref b
  mTrue: node 83 ref menu ref b
  mFalse: node 82 ref menu ref b
  lineOrItem: node 77 ref isLine ref mTrue ref mFalse
  separator: node 77 ref isSpacer ref mNullB ref lineOrItem
  node 69 ref separator str "Menu_Separator"
  node 69 ref mFalse str "Menu_Submenu"
  mNullN: node 64 ref menu ref nat
  itemCount: node 78 ref mNullN str "ItemCount"
  node 69 ref itemCount str "Menu_ItemCount"
  mn: node 23 ref menu ref nat
  mnNullM: node 64 ref mn ref menu
  itemAt: node 78 ref mnNullM str "ItemAt"
  node 69 ref itemAt str "Menu_ItemAt"
  mNullS: node 64 ref menu ref s
  menuText: node 78 ref mNullS str "MenuText"
  node 69 ref menuText str "Menu_Text"
  node 69 ref mTrue str "Menu_Visible"
  node 69 ref mTrue str "Menu_Enabled"
  node 69 ref mNullS str "Menu_ToolTip"
  node 69 ref mNullS str "Menu_Help"
  node 69 ref mNullB str "Menu_IsDefault"
  node 69 ref mNullB str "Menu_Checked"
  node 69 ref mNullS str "Menu_Shortcut"
  node 69 ref mNullS str "Menu_File"
  mnop: node 192 ref menu
  node 196 ref mnop str "Menu_Consume"
  mnm: node 23 ref mn ref menu
  mnmK: node 88 ref mnm
  mnmV: node 89 ref mnm
  setItemAt: node 206 ref mnmK ref itemAt ref mnmV
  mnK: node 88 ref mn
  mnV: node 89 ref mn
  setItemCount: node 206 ref mnK ref itemCount ref mnV
  ms: node 23 ref menu ref s
  msK: node 88 ref ms
  msV: node 89 ref ms
  setMenuText: node 206 ref msK ref menuText ref msV
)";
}
