<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>kavix::CAboutDlg</name>
    <message>
        <source>About</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kavix Explorer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Lists, extracts, rebuilds and relinks the entries of game archives and disc images: ISO 9660 and CVM images, AFS, BIG, FS, FAC and the pack files of single games.

The command line: kavix --help</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Version: major . minor . bug-fix release . number of supported formats</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Built with Qt %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kavix::EntryTableModel</name>
    <message>
        <source>Path</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start[Hex]</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Size[Hex]</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pos</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Size[Bytes]</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Status</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Type</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kavix::ExplorerWindow</name>
    <message>
        <source>&amp;Overwrite</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Skip</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select your file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Browse</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Relink Options</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select As &amp;Master</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Relink to Master</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Master File Information</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Type</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Size(hex)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Size(kb)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>About</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Open New File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Close Current File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Recent</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Commands</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>E&amp;xtract</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Extract Highlighted &amp;To...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Rebuild</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Keep positions</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use &amp;ISO 9660 Names</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;ZIP Members As Records</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Verify Rebuilt Archive</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Re&amp;place Entry...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Back</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Selection</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select &amp;All</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Unselect All</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name &amp;Encoding</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Relink &amp;Options</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select Highlighted file as &amp;master</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Relink selected files to master</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;About</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Activities</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select &amp;Master</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Re&amp;link to Master</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Auto</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose the table file of %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Replace %1 with</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>All Files (*)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 of %2 entries, %3 of %4</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>, about %n s left</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>, about %n min left</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message>
        <source>, about %1 h %2 min left</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Filter</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Shows the rows whose name or path holds the text; *.adx is a mask</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 of %2 shown</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Path Column</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Preview</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>P&amp;roperties...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open Folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Extract Highlighted To</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Extracted to %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The highlighted entries hold %1 MB; a drag carries up to %2 MB. Use Extract Highlighted To... (Shift+F5) for them.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No temporary folder for the drag: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open With Layout</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Read the archive with:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open &amp;With Layout...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A layout description file...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Layout description</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Layout descriptions (*.toml)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kavix::PreviewPane</name>
    <message>
        <source>He&amp;x</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show the entry&apos;s first 64 KiB as hexadecimal bytes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Play</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No entry highlighted</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The entry is too large to preview.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>WAV sound, %1 bytes</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kavix::PropertiesDialog</name>
    <message>
        <source>Properties of %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Number:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Extracts to:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>nothing (no file stands for it)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Size:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 bytes (%2 hex, shown as %3)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pos:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Type:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Status:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>none</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Record:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>in %1 at %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ISO 9660:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Joliet:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rock Ridge:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>UDF:</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
