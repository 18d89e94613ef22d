// The open dialog's filter text: display names and patterns separated by "|". The table-file
// dialogs take theirs from the layout.
#pragma once

#include <string>

namespace kavix {

inline constexpr const char* kArchiveFilter =
    "All Supported "
    "Files|*.afs;*.iso;*.cvm;*data.pak;*museum.bin;*.big;*.fs;*.fac;*.pck;*PART1.PAK;*data.wad;*"
    "trans.dat;*DVDIMAGE.DAT;*.yaf;*Image.dat;*.iwd;*.bin;*.bf|ISO Image (*.iso)|*.iso|CVM Image "
    "(*.cvm)|*.cvm|AFS Archives (*.afs)|*.afs|BIG Archives (*.big)|*.big|Fantastic4 FS Archives "
    "(*.fs)|*.FS|Namco X Capcom (data.pak)|*data.pak|Namco Museum Battle Collection "
    "(museum.bin)|*museum.bin|Namco X Capcom FAC Archives (*.fac)|*.fac|RPGMaker PCK Archive "
    "(*.pck)|*.pck|GOW PART1.PAK|*PART1.PAK|Wipe Out Pulse PSP (data.wad)|*data.wad|Transformers "
    "(TRANS.DAT)|*trans.dat|Front Mission (DVDIMAGE.DAT)|*DVDIMAGE.DAT|WWE 2008 (*.yaf)|*.yaf|True "
    "Crime (image.dat)|*image.dat|Call Of Duty 4 - PC (*.iwd)|*.iwd|MegaMan X8 "
    "(data.bin)|*data.bin|Beyond Good and Evil (*.bf)|*.bf|All Files (*.*)|*.*|";

// The open dialog's filter: the built-in layouts' choices, then one for each described layout
// (shipped or the user's) whose names those do not cover yet, each also in "All Supported Files".
std::string ArchiveFilter();

}  // namespace kavix
