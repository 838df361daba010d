#pragma once

// The texts both programs show: the run and setup windows in message boxes
// and status lines, kestrovecfg on its output. Each is written only here.

// The run window's three status texts, in order.
extern const char szStatusGetting[];        // "Getting registry values..."
extern const char szStatusSetting[];        // "Setting registry values..."
extern const char szStatusFinished[];       // "Kestrove finished updating registry."

// Reading the settings for an apply.
extern const char szErrorOpeningSettings[];     // no settings key, or it cannot be read
extern const char szErrorGettingUserName[];     // no user name in it

// A value that could not be written (an apply, or setup's store).
extern const char szErrorSettingValues[];
// Setup's store failed; names the settings key on a second line.
extern const char szErrorSettingSettingsKey[];

extern const char szSetupSucceeded[];       // "Kestrove has been successfully setup."
