// runtime/sysvieco_e.cpp - the views' binders: the controls' and windows' properties from the GUI core.
#include "runtime/sysvieco_e.h"

#include "runtime/sysseams.h"

namespace {

template <class R>
R NoView(const Recno_Ref&) {
  return R();
}

// A property of the GUI core's seam; without the GUI core no object is shown: no value.
template <class Seam, const Seam& (*Get)(), class F, F Seam::*Member>
auto View(const Recno_Ref& object) {
  F function = Get().*Member;
  using R = decltype(function(object));
  return function ? function(object) : R();
}

template <SystemFunctions_TextView SystemFunctions_Controls::*Member>
constexpr auto kControlText =
    &View<SystemFunctions_Controls, &SystemFunctions_ControlsSeam, SystemFunctions_TextView, Member>;
template <SystemFunctions_NaturalView SystemFunctions_Controls::*Member>
constexpr auto kControlNatural =
    &View<SystemFunctions_Controls, &SystemFunctions_ControlsSeam, SystemFunctions_NaturalView, Member>;
template <SystemFunctions_BoolView SystemFunctions_Controls::*Member>
constexpr auto kControlBool =
    &View<SystemFunctions_Controls, &SystemFunctions_ControlsSeam, SystemFunctions_BoolView, Member>;
template <SystemFunctions_NaturalView SystemFunctions_Windows::*Member>
constexpr auto kWindowNatural =
    &View<SystemFunctions_Windows, &SystemFunctions_WindowsSeam, SystemFunctions_NaturalView, Member>;
template <SystemFunctions_BoolView SystemFunctions_Windows::*Member>
constexpr auto kWindowBool =
    &View<SystemFunctions_Windows, &SystemFunctions_WindowsSeam, SystemFunctions_BoolView, Member>;

using C = SystemFunctions_Controls;
using W = SystemFunctions_Windows;

constexpr SystemFunction_Row<-77> kTextViews[] = {
    {"Control::CurrentFont", kControlText<&C::currentFont>},
    {"Control::CurrentForeground", kControlText<&C::currentForeground>},
    {"Control::CurrentBackground", kControlText<&C::currentBackground>},
    {"Control::CurrentAlignment", kControlText<&C::currentAlignment>},
    {"Control::CurrentAnchorHref", kControlText<&C::currentAnchorHref>},
    {"Control::CurrentListStyle", kControlText<&C::currentListStyle>},
};

constexpr SystemFunction_Row<-33> kNaturalViews[] = {
    {"Control::Width", kControlNatural<&C::width>},
    {"Control::Height", kControlNatural<&C::height>},
    {"Control::CurrentIndent", kControlNatural<&C::currentIndent>},
    {"Window::XPos", kWindowNatural<&W::xPos>},
    {"Window::YPos", kWindowNatural<&W::yPos>},
    {"Window::Width", kWindowNatural<&W::width>},
    {"Window::Height", kWindowNatural<&W::height>},
    {"Window::FrameWidth", kWindowNatural<&W::frameWidth>},
    {"Window::FrameHeight", kWindowNatural<&W::frameHeight>},
    {"Window::State", kWindowNatural<&W::state>},
};

constexpr SystemFunction_Row<-32> kBoolViews[] = {
    {"Control::HasFocus", kControlBool<&C::hasFocus>},
    {"Control::HasSelection", kControlBool<&C::hasSelection>},
    {"Control::IsDirty", kControlBool<&C::isDirty>},
    {"Window::Running", kWindowBool<&W::running>},
};

}  // namespace

// An unlisted view is null (a truth view false) for every object.
template <>
SystemFunction_Of<-77> SystemFunction_Find<-77>(std::string_view name) {
  return SystemFunction_Bind<-77>(kTextViews, &NoView<String>, name);
}
template <>
SystemFunction_Of<-33> SystemFunction_Find<-33>(std::string_view name) {
  return SystemFunction_Bind<-33>(kNaturalViews, &NoView<unsigned int>, name);
}
template <>
SystemFunction_Of<-32> SystemFunction_Find<-32>(std::string_view name) {
  return SystemFunction_Bind<-32>(kBoolViews, &NoView<bool>, name);
}
