// Unattended runs (the end-to-end tests): when KRO_TEST_DIALOG_LOG names a
// file, every dialog and message box is written there instead of shown, and
// prompts take their answers, one a line, from the file KRO_TEST_ANSWERS
// ("text <typed text>", "cancel", "yes", "no"; when they run out: cancel, yes).
// Only a build configured with -DKRO_TEST_SEAMS=ON (the test script's) reads
// them; any other build reads no environment variable of its own.
#pragma once

void InstallTestSeams();
