// Unattended runs (the end-to-end tests): when KRO_TEST_DIALOG_LOG names a
// file, every dialog and message box is written there instead of shown, and
// prompts take their answers, one a line, from the file KRO_TEST_ANSWERS
// ("text <typed text>", "cancel", "yes", "no"; when they run out: cancel, yes;
// "hold <path>" keeps a kro.Dialogs dialog up, running the main loop, until
// that file exists, and the next line answers it).
// KRO_TEST_PDF_DRAWINGS names a file that gets the milliseconds of each
// drawing poppler makes for a PDF view on the main thread, one a line.
// KRO_TEST_X_OPENS names a file that gets a line for each X connection the
// display layer opens, and KRO_TEST_X_OPEN_FAILS=1 makes those opens fail.
// Only a build configured with -DKRO_TEST_SEAMS=ON (the test script's) reads
// them; any other build reads no environment variable of its own.
#pragma once

void InstallTestSeams();
