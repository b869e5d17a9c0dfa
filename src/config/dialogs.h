// dialogs.h -- the first-use question and the configuration dialog
#pragma once

// Asks the user to agree to the terms of use; sets shell.bDisclaimerAccepted when they do.
void ShowFirstUseDialog();

// The main configuration dialog; its OK writes the settings.
void ShowConfigDialog();
