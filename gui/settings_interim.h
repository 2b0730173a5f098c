// The user's settings record as the window holds it. Stands in until the settings module lands;
// the fields are the settings file's keys.
#pragma once

#include <string>

struct Settings {
  std::string out_dir = "battle_logs";
  bool log = true;
  float volume = 1.0f;
  bool muted = false;
  std::string sound_device;
  std::string capture_device;
};
