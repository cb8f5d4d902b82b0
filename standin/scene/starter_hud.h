// A HUD to start from for a freshly imported flight: the HUD filter's
// settings line (the module's 231 values, its defaults where this sets
// nothing) with the horizon on the vehicle, the radar around its camera
// showing home and the other tracks, the read-out of the vehicle's position,
// and up to three meters on the values the log holds.
#ifndef STANDIN_SCENE_STARTER_HUD_H
#define STANDIN_SCENE_STARTER_HUD_H

#include <string>
#include <vector>

#include "standin/scene/scene.h"

namespace standin {

// The settings line for `items` as a flight import makes them (a vehicle
// with a child camera named VEHICLE.camera, values VEHICLE.NAME, home);
// empty when the items hold no such camera. Meters go to the first of
// airspeed or ground_speed, of altitude or height, and of vertical_speed,
// throttle or battery, each full at the largest value over `first` to
// `last` (1 at least).
std::string starter_hud_settings(const std::vector<Item> &items, int first, int last);

// The module's settings line with every value at its default.
extern const char *const kDefaultHudSettings;

}  // namespace standin

#endif
