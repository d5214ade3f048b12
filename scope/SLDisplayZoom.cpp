/*
 * Supplies the enumerator names for the zoom and navigate modes and the property table of the
 * display's zoom settings, which report changes the way other TSLViewSettings do.
 */
#include "scope/SLDisplayZoom.h"

#include <array>

std::span<const char* const> EnumNames(TSLDisplayZoomMode) {
  // Static because the returned span refers to it after the call; the names must stay in
  // enumerator order.
  static constexpr std::array<const char*, 3> names{"zmBoth", "zmXAxis", "zmYAxis"};
  return names;
}

std::span<const char* const> EnumNames(TSLDisplayNavigateMode) {
  static constexpr std::array<const char*, 2> names{"nmZoom", "nmPan"};
  return names;
}

const vcl::ClassInfo& TSLDisplayZoom::StaticClass() {
  using C = TSLDisplayZoom;
  // The switches default to on except HoldOnPan: by default zooming asks for a hold and panning
  // does not.
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<C>("TSLDisplayZoom", &TSLViewSettings::StaticClass())
          .Property("MouseZoom", &C::MouseZoom, &C::SetMouseZoom, true)
          .Property("KeyboardZoom", &C::KeyboardZoom, &C::SetKeyboardZoom, true)
          .Property("SelectionColor", &C::SelectionColor, &C::SetSelectionColor,
                    vcl::TColor{0xFFFFFF})
          .Property("MouseWheelEnabled", &C::MouseWheelEnabled, &C::SetMouseWheelEnabled, true)
          .Property("HoldOnZoom", &C::HoldOnZoom, &C::SetHoldOnZoom, true)
          .Property("HoldOnPan", &C::HoldOnPan, &C::SetHoldOnPan, false)
          .Property("Mode", &C::Mode, &C::SetMode, TSLDisplayZoomMode::zmBoth)
          .Build();
  return info;
}
