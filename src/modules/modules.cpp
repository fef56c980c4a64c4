/*
 * Builds the list of built-in command modules by asking each module's namespace for its record. It
 * keeps no state of its own: every call runs all the GetModule functions again and returns a new
 * vector. A further module needs its header among the includes and a row in the list.
 */
#include "modules/modules.h"

#include "modules/application/kroapplication.h"
#include "modules/forms/kroforms.h"
#include "modules/applescript/kroapplescript.h"
#include "modules/audio/kroaudio.h"
#include "modules/browser/krobrowser.h"
#include "modules/comport/krocomport.h"
#include "modules/clipboard/kroclipboard.h"
#include "modules/database/krodatabase.h"
#include "modules/dialogs/krodialogs.h"
#include "modules/dll/krodll.h"
#include "modules/dx9/krodx9.h"
#include "modules/encryption/kroencryption.h"
#include "modules/filesystem/krofilesystem.h"
#include "modules/flash/kroflash.h"
#include "modules/ftp/kroftp.h"
#include "modules/http/krohttp.h"
#include "modules/image/kroimage.h"
#include "modules/input/kroinput.h"
#include "modules/macshell/kromacshell.h"
#include "modules/mediaplayer/kromediaplayer.h"
#include "modules/menu/kromenu.h"
#include "modules/pdf/kropdf.h"
#include "modules/process/kroprocess.h"
#include "modules/quicktime/kroquicktime.h"
#include "modules/realmedia/krorealmedia.h"
#include "modules/system/krosystem.h"
#include "modules/network/kronetwork.h"
#include "modules/video/krovideo.h"
#include "modules/zip/krozip.h"

// The vector holds plain pointers, so destroying it frees no module.
std::vector<module_t*> BuiltinModules()
{
    // Elements of a braced list are evaluated from left to right, so the GetModule calls run in
    // the order written as well: kroApplication first, kroZip last. Moving a row changes both the
    // order of the calls and the order of the result.
    return {
        kroApplication::GetModule(),
        kroForms::GetModule(),
        kroAppleScript::GetModule(),
        kroAudio::GetModule(),
        kroBrowser::GetModule(),
        kroComPort::GetModule(),
        kroClipboard::GetModule(),
        kroDatabase::GetModule(),
        kroDialogs::GetModule(),
        kroDll::GetModule(),
        kroDX9::GetModule(),
        kroEncryption::GetModule(),
        kroFileSystem::GetModule(),
        kroFlash::GetModule(),
        kroFTP::GetModule(),
        kroHTTP::GetModule(),
        kroImage::GetModule(),
        kroInput::GetModule(),
        kroMacShell::GetModule(),
        kroMediaPlayer::GetModule(),
        kroMenu::GetModule(),
        kroPDF::GetModule(),
        kroProcess::GetModule(),
        kroQuickTime::GetModule(),
        kroRealMedia::GetModule(),
        kroSystem::GetModule(),
        kroNetwork::GetModule(),
        kroVideo::GetModule(),
        kroZip::GetModule(),
    };
}
