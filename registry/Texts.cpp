#include "Texts.h"

#include "Settings.h"

const char szStatusGetting[] = "Getting registry values...";
const char szStatusSetting[] = "Setting registry values...";
const char szStatusFinished[] = "Kestrove finished updating registry.";

const char szErrorOpeningSettings[] = "Error opening registry to read values, run setup.";
const char szErrorGettingUserName[] = "Error getting DefaultUserName registry values, run setup.";

const char szErrorSettingValues[] = "Error setting registry values.";
const char szErrorSettingSettingsKey[] = "Error setting registry values.\nKey = " SETTINGS_KEY_PATH;

const char szSetupSucceeded[] = "Kestrove has been successfully setup.";
