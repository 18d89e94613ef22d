#!/usr/bin/python3
"""Disc images as genisoimage, xorriso and pycdlib master them, each listed, extracted, edited
and rebuilt by kavix in both modes, then read back by programs that share no code with it.

    iso_corpus.py KAVIX [--keep] [KIND ...]

Every image holds the same small tree, plus what its kind needs (a folder deeper than ISO 9660
allows, a boot image with its information table, files that one tree hides, compressible text).
After `kavix extract` one file is grown by 10 KB, one shrunk, one emptied and an empty one
filled; `kavix rebuild` then writes NEW- in each mode, and isoinfo (each tree the image has),
7z, bsdtar, osirrox, pycdlib (each tree) and kavix itself read it back. Each reader must show
the files it showed in the original image, every one holding its edited bytes (a boot image's
bytes 8-63 aside: its information table is checked on its own). Prints one line per image,
mode and reader and exits 1 when any check fails. Works in a folder of its own, removed at the
end unless --keep is given.
"""

import argparse
import io
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field
from pathlib import Path

import pycdlib

KB = 1024
MODES = {"plain": [], "keep-positions": ["--keep-positions"]}

# Files of the tree that some kinds add.
DEEP = "A/B/C/D/E/F/G/H/DEEP.TXT"  # one level past the eight ISO 9660 allows
BOOT = "isolinux/isolinux.bin"
BOOT_CATALOG = "isolinux/boot.cat"
HIDDEN = "HIDDEN.TXT"  # in the Joliet tree only
JOLIET_HIDDEN = "JHIDDEN.TXT"  # in the primary tree only
LONG = "Sub Folder/Long File Name With Spaces And More Than Sixty-Four Characters In It.txt"
ZISOFS_MAGIC = b"\x37\xe4\x53\x96\xc9\xdb\xd6\x07"
BOOT_OPTIONS = ["-b", BOOT, "-c", BOOT_CATALOG, "-no-emul-boot", "-boot-load-size", "4",
                "-boot-info-table"]
HIDE_OPTIONS = ["-hide", HIDDEN, "-hide-joliet", JOLIET_HIDDEN]


def text(name, size, seed=0):
    """Compressible text in which every line differs, so that a read from a wrong offset shows."""
    out = bytearray()
    line = 0
    while len(out) < size:
        out += b"%s %d: line %06d of the corpus\n" % (name.encode(), seed, line)
        line += 1
    return bytes(out[:size])


def run(command, **options):
    return subprocess.run([str(part) for part in command], capture_output=True, **options)


def last_line(output):
    lines = output.decode(errors="replace").strip().splitlines()
    return lines[-1] if lines else ""


class Failure(Exception):
    """A step that leaves nothing to read back; its message is the report line's reason."""


# --- The tree each kind of image holds ---------------------------------------------------------

@dataclass
class Kind:
    name: str
    make: object  # make(files, image) writes the image and returns the files it holds
    extras: tuple = ()  # "deep", "boot", "hide"
    decompressing_readers_only: bool = False  # zisofs: readers that show stored bytes are left out


def source_files(kind):
    files = {
        "README.TXT": text("README.TXT", 1200),
        "GROW.BIN": text("GROW.BIN", 3000),
        "SUB/SHRINK.BIN": text("SHRINK.BIN", 9000),
        "SUB/DEEPER/EMPTIED.TXT": text("EMPTIED.TXT", 600),
        "FILLED.TXT": b"",
        "EMPTY.TXT": b"",
        "NOEXT": text("NOEXT", 300),
        "lower.txt": text("lower.txt", 500),
        LONG: text("LONG", 2500),
    }
    if "deep" in kind.extras:
        files[DEEP] = text("DEEP.TXT", 700)
    if "boot" in kind.extras:
        files[BOOT] = text("isolinux.bin", 5000)
    if "hide" in kind.extras:
        files[HIDDEN] = text("HIDDEN.TXT", 1500)
        files[JOLIET_HIDDEN] = text("JHIDDEN.TXT", 800)
    return files


def edited(files):
    """The files after the user's edits: grown by 10 KB, shrunk, emptied, filled; a boot image
    changed and grown; a file that the primary tree hides grown."""
    new = dict(files)
    new["GROW.BIN"] = files["GROW.BIN"] + text("GROW.BIN", 10 * KB, seed=1)
    new["SUB/SHRINK.BIN"] = text("SHRINK.BIN", 1000, seed=1)
    new["SUB/DEEPER/EMPTIED.TXT"] = b""
    new["FILLED.TXT"] = b"filled after extraction\n"
    if BOOT in files:
        new[BOOT] = files[BOOT][:100] + b"edited" + files[BOOT][106:] + text("boot", 3000, 1)
    if HIDDEN in files:
        new[HIDDEN] = files[HIDDEN] + text("HIDDEN.TXT", 10 * KB, seed=1)
    return new


def write_tree(root, files):
    for path, data in files.items():
        (root / path).parent.mkdir(parents=True, exist_ok=True)
        (root / path).write_bytes(data)


# --- Mastering --------------------------------------------------------------------------------

def master(command, output=None):
    """Runs a mastering tool. xorriso 1.5.4 now and then dies of a SIGSEGV of its own on an
    image it makes whole on another run: a command that writes a new `output` is tried again,
    from no file, up to three times."""
    for attempt in range(3 if output else 1):
        if attempt > 0:
            Path(output).unlink(missing_ok=True)
        result = run(command)
        if result.returncode == 0:
            return
    raise Failure(f"{Path(command[0]).name} failed: {last_line(result.stderr)}")


def mkisofs(tool, *options):
    """genisoimage, or xorriso's emulation of it, over a folder of the files."""
    def make(files, image):
        root = image.parent / "root"
        write_tree(root, files)
        master([*tool, "-quiet", *options, "-o", image, root], image)
        return files
    return make


def genisoimage(*options):
    return mkisofs(["genisoimage"], *options)


def xorriso_mkisofs(*options):
    return mkisofs(["xorriso", "-as", "mkisofs"], *options)


def xorriso_native(*commands):
    """xorriso's own commands: an image file written so that sessions can be added, its one
    session at sector 32 with descriptors of its own. With "-zisofs ...", every file that zisofs
    shrinks is stored compressed (Rock Ridge ZF entries)."""
    def make(files, image):
        root = image.parent / "root"
        write_tree(root, files)
        master(["xorriso", "-outdev", image, "-joliet", "on", "-map", root, "/", *commands,
                "-commit"], image)
        return files
    return make


def xorriso_two_sessions(files, image):
    """A second session changes README.TXT and adds NEW.BIN; readers show the last one."""
    first = image.parent / "root"
    write_tree(first, files)
    master(["xorriso", "-outdev", image, "-joliet", "on", "-map", first, "/", "-commit"], image)
    second = image.parent / "second"
    changes = {"README.TXT": text("README.TXT", 1700, seed=2), "NEW.BIN": text("NEW.BIN", 2000)}
    write_tree(second, changes)
    master(["xorriso", "-dev", image, "-joliet", "on", "-map", second / "README.TXT", "/README.TXT",
            "-map", second / "NEW.BIN", "/NEW.BIN", "-commit"])
    return {**files, **changes}


def iso9660_name(name, is_file, level):
    """The primary tree's name of `name` at interchange `level`, as pycdlib asks for it."""
    stem, dot, extension = name.upper().partition(".") if is_file else (name.upper(), "", "")
    stem, extension = (re.sub(r"[^A-Z0-9_]", "_", part) for part in (stem, extension))
    if level == 1:
        stem, extension = stem[:8], extension[:3]
    return f"{stem[:30]}.{extension};1" if is_file else stem[:31]


def pycdlib_image(level=1, joliet=False, rock_ridge=False, udf=False, boot=False, hide=False):
    """An image that pycdlib builds record by record; the Joliet, Rock Ridge and UDF names are
    the files' own (Joliet's cut to its 64 characters)."""
    def paths(path, is_file):
        parts = path.split("/")
        last = len(parts) - 1
        names = {"iso_path": "/" + "/".join(iso9660_name(part, is_file and k == last, level)
                                            for k, part in enumerate(parts))}
        if rock_ridge:
            names["rr_name"] = parts[-1]
        if joliet:
            names["joliet_path"] = "/" + "/".join(part[:64] for part in parts)
        if udf:
            names["udf_path"] = "/" + path
        return names

    def make(files, image):
        iso = pycdlib.PyCdlib()
        iso.new(interchange_level=level, joliet=3 if joliet else None,
                rock_ridge="1.09" if rock_ridge else None, udf="2.60" if udf else None)
        folders = sorted({str(parent) for path in files for parent in Path(path).parents} - {"."})
        for folder in folders:
            iso.add_directory(**paths(folder, False))
        for path, data in files.items():
            iso.add_fp(io.BytesIO(data), len(data), **paths(path, True))
        if boot:
            catalog = paths(BOOT_CATALOG, True)
            iso.add_eltorito(paths(BOOT, True)["iso_path"], catalog["iso_path"],
                             rr_bootcatname=catalog.get("rr_name"),
                             joliet_bootcatfile=catalog.get("joliet_path"),
                             udf_bootcatfile=catalog.get("udf_path"), boot_load_size=4,
                             boot_info_table=True)
        if hide:
            iso.rm_hard_link(iso_path=paths(HIDDEN, True)["iso_path"])
            iso.rm_hard_link(joliet_path=paths(JOLIET_HIDDEN, True)["joliet_path"])
        iso.write(str(image))
        iso.close()
        return files
    return make


KINDS = [
    Kind("genisoimage-plain", genisoimage()),
    Kind("genisoimage-R", genisoimage("-R"), ("deep",)),
    Kind("genisoimage-J", genisoimage("-J")),
    Kind("genisoimage-R-J", genisoimage("-R", "-J"), ("deep",)),
    Kind("genisoimage-joliet-long", genisoimage("-J", "-joliet-long")),
    Kind("genisoimage-udf", genisoimage("-udf")),
    Kind("genisoimage-iso-level-1", genisoimage("-iso-level", "1")),
    Kind("genisoimage-iso-level-2", genisoimage("-iso-level", "2")),
    Kind("genisoimage-iso-level-3", genisoimage("-iso-level", "3")),
    Kind("genisoimage-iso-level-4", genisoimage("-iso-level", "4"), ("deep",)),
    Kind("genisoimage-N", genisoimage("-N")),
    Kind("genisoimage-l", genisoimage("-l")),
    Kind("genisoimage-D", genisoimage("-D"), ("deep",)),
    Kind("genisoimage-d", genisoimage("-d")),
    Kind("genisoimage-eltorito", genisoimage("-R", "-J", *BOOT_OPTIONS), ("boot",)),
    Kind("genisoimage-hide", genisoimage("-R", "-J", *HIDE_OPTIONS), ("hide",)),
    Kind("xorriso-plain", xorriso_mkisofs()),
    Kind("xorriso-R-J", xorriso_mkisofs("-R", "-J"), ("deep",)),
    Kind("xorriso-joliet-long", xorriso_mkisofs("-R", "-J", "-joliet-long")),
    Kind("xorriso-iso-level-1", xorriso_mkisofs("-iso-level", "1")),
    Kind("xorriso-eltorito", xorriso_mkisofs("-R", "-J", *BOOT_OPTIONS), ("boot",)),
    Kind("xorriso-hide", xorriso_mkisofs("-R", "-J", *HIDE_OPTIONS), ("hide",)),
    Kind("xorriso-native", xorriso_native()),
    Kind("xorriso-zisofs",
         xorriso_native("-zisofs", "level=9", "-set_filter_r", "--zisofs", "/", "--"),
         decompressing_readers_only=True),
    Kind("xorriso-two-sessions", xorriso_two_sessions),
    Kind("pycdlib-plain", pycdlib_image()),
    Kind("pycdlib-R-J", pycdlib_image(level=3, joliet=True, rock_ridge=True)),
    Kind("pycdlib-udf", pycdlib_image(level=3, udf=True)),
    Kind("pycdlib-eltorito", pycdlib_image(level=3, joliet=True, rock_ridge=True, boot=True),
         ("boot",)),
    Kind("pycdlib-hide", pycdlib_image(level=3, joliet=True, hide=True), ("hide",)),
]


# --- Readers: each returns a View of the image -------------------------------------------------

@dataclass
class View:
    files: dict  # path as the reader shows it: bytes
    warnings: list = field(default_factory=list)  # what the reader said while it read


def scratch(image, name):
    folder = image.parent / name
    remove(folder)
    return folder


def remove(folder):
    """Removes a folder that an extraction may have left read-only (Rock Ridge permissions)."""
    if folder.exists():
        for root, folders, _ in os.walk(folder):
            for name in folders:
                os.chmod(os.path.join(root, name), 0o700)
        shutil.rmtree(folder)


def files_in(folder):
    return {path.relative_to(folder).as_posix(): path.read_bytes()
            for path in sorted(folder.rglob("*")) if path.is_file() and not path.is_symlink()}


def lines_matching(output, pattern):
    lines = output.decode(errors="replace").splitlines()
    return [line for line in lines if re.search(pattern, line)]


def extracted_by(command, image, folder, warning):
    """The files that `command` extracts into `folder`, and its output lines that match the
    `warning` pattern."""
    result = run(command)
    # xorriso's own crash (see master) is no verdict on the image: it reads again.
    for _ in range(2):
        if b"UNIX-SIGNAL" not in result.stdout + result.stderr:
            break
        if folder.exists():
            remove(folder)
        result = run(command)
    if result.returncode != 0 or not folder.exists():
        reason = last_line(result.stderr) or last_line(result.stdout)
        raise Failure(f"cannot read {image.name}: {reason}")
    view = View(files_in(folder), lines_matching(result.stdout + result.stderr, warning))
    remove(folder)
    return view


ISOINFO_FILE = re.compile(r"^(.)\S{9}\s+\S+\s+\S+\s+\S+\s+(\d+) .*?\[\s*(\d+)\s+\d+\]  (.*) $")


def isoinfo(tree_option):
    """A tree as `isoinfo -l` lists it: each file's bytes are read from the extent and length
    it shows, as `isoinfo -x` would read them (without a process for every file); a file in
    several extents is listed once for each."""
    def read(image):
        listing = run(["isoinfo", "-l", *tree_option, "-i", image])
        if listing.returncode != 0:
            raise Failure(f"cannot list {image.name}: {last_line(listing.stderr)}")
        seen, folder = {}, "/"
        with open(image, "rb") as disc:
            for line in listing.stdout.decode(errors="replace").splitlines():
                if line.startswith("Directory listing of "):
                    folder = line[len("Directory listing of "):]
                elif (match := ISOINFO_FILE.match(line)) and match[1] == "-":
                    disc.seek(int(match[3]) * 2048)
                    path = (folder + match[4]).lstrip("/")
                    seen[path] = seen.get(path, b"") + disc.read(int(match[2]))
        return View(seen, lines_matching(listing.stderr, "."))
    return read


def seven_zip(image):
    folder = scratch(image, "7z.out")
    view = extracted_by(["7z", "x", "-y", f"-o{folder}", image], image, folder, "WARNING|ERROR")
    # 7-Zip adds the boot catalog's view of the boot image; it is no file of a tree.
    view.files = {path: data for path, data in view.files.items() if not path.startswith("[BOOT]/")}
    return view


def bsdtar(image):
    folder = scratch(image, "bsdtar.out")
    folder.mkdir()
    return extracted_by(["bsdtar", "-xf", image, "-C", folder], image, folder, "^bsdtar: ")


def osirrox(image):
    """osirrox also checks the chain of session headers, and says so when it is broken."""
    folder = scratch(image, "osirrox.out")
    return extracted_by(["osirrox", "-indev", image, "-extract", "/", folder], image, folder,
                        r": (WARNING|SORRY|FAILURE|FATAL) : ")


def pycdlib_tree(tree):
    key = f"{tree}_path"

    def read(image):
        iso = pycdlib.PyCdlib()
        try:
            iso.open(str(image))
        except pycdlib.pycdlibexception.PyCdlibException as error:
            raise Failure(f"cannot open {image.name}: {error}")
        try:
            seen = {}
            for folder, _, names in iso.walk(**{key: "/"}):
                for name in names:
                    path = folder.rstrip("/") + "/" + name
                    data = io.BytesIO()
                    iso.get_file_from_iso_fp(data, **{key: path})
                    seen[path.lstrip("/")] = data.getvalue()
            return View(seen)
        except pycdlib.pycdlibexception.PyCdlibException as error:
            raise Failure(f"cannot read {image.name}: {error}")
        finally:
            iso.close()
    return read


def kavix_reader(kavix):
    def read(image):
        folder = scratch(image, "@" + image.name)
        return extracted_by([kavix, "extract", image], image, folder, ".")
    return read


def trees(image):
    """The trees an image holds besides the primary one: "rr", "joliet", "udf"."""
    info = run(["isoinfo", "-d", "-i", image]).stdout.decode(errors="replace")
    with open(image, "rb") as disc:
        descriptors = disc.read(64 * KB)
    found = set()
    if "Rock Ridge signatures" in info:
        found.add("rr")
    if "Joliet with UCS level" in info:
        found.add("joliet")
    if b"NSR02" in descriptors or b"NSR03" in descriptors:
        found.add("udf")
    return found


def readers_for(kind, image, kavix):
    """Reader name to reader, for the trees the image holds. Readers that show zisofs files as
    stored (isoinfo, 7z) are left out of a compressed image; pycdlib cannot open one."""
    found = trees(image)
    readers = {}
    if not kind.decompressing_readers_only:
        readers["isoinfo"] = isoinfo([])
        if "rr" in found:
            readers["isoinfo -R"] = isoinfo(["-R"])
        if "joliet" in found:
            readers["isoinfo -J"] = isoinfo(["-J"])
        readers["7z"] = seven_zip
    readers["bsdtar"] = bsdtar
    readers["osirrox"] = osirrox
    if not kind.decompressing_readers_only:
        for tree in ["iso", "joliet", "rr", "udf"]:
            if tree == "iso" or tree in found:
                readers[f"pycdlib {tree}"] = pycdlib_tree(tree)
    readers["kavix"] = kavix_reader(kavix)
    return readers


# --- Comparing --------------------------------------------------------------------------------

def without_boot_table(data):
    """A boot image's bytes with its information table (bytes 8-63) blanked."""
    return data[:8] + bytes(56) + data[64:] if len(data) >= 64 else data


def bare_name(path):
    """A file's name as every tree spells it alike: no version, no trailing dot, upper case."""
    return re.sub(r";\d+$", "", path.rsplit("/", 1)[-1]).rstrip(".").upper()


def identify(seen, files):
    """Which source file each path a reader shows is: a file by its bytes (a boot image's table
    aside), an empty one by its name. A path that is none of them maps to None."""
    by_bytes = {data: path for path, data in files.items() if data}
    empty_by_name = {bare_name(path): path for path, data in files.items() if not data}
    boot = without_boot_table(files[BOOT]) if BOOT in files else None
    identity = {}
    for path, data in seen.items():
        if data:
            identity[path] = by_bytes.get(data) or (
                BOOT if boot is not None and without_boot_table(data) == boot else None)
        else:
            identity[path] = empty_by_name.get(bare_name(path))
    return identity


def difference(got, want):
    at = next((k for k, (a, b) in enumerate(zip(got, want)) if a != b), min(len(got), len(want)))
    return f"{len(got)} bytes where {len(want)} were expected, first difference at byte {at}"


def same_message(line):
    """A reader's message with the numbers and the "NEW-" of the rebuilt image's name taken
    out, so that the same message about the original and about NEW- compares equal."""
    return re.sub(r"\d+", "N", line.replace("NEW-", ""))


def compare(before, after, files, expected, optional):
    """What is wrong with a reader's view of NEW- (`after`), given its view of the original
    (`before`): every source file it showed must hold its edited bytes, any other file its old
    ones, and it may say nothing about NEW- that it did not say about the original. A reader
    that missed a source file in the original (but one in `optional`) is a fault of this
    corpus, reported too."""
    identity = identify(before.files, files)
    problems = [f"{path} not shown in the original image"
                for path in sorted(set(files) - set(identity.values()) - optional)]
    for path, source in sorted(identity.items()):
        if source is None and bare_name(path) == "BOOT.CAT":
            continue  # the rebuild re-points the boot catalog
        if path not in after.files:
            problems.append(f"{path} is missing")
            continue
        want = expected[source] if source else before.files[path]
        got = after.files[path]
        if source == BOOT:
            got, want = without_boot_table(got), without_boot_table(want)
        if got != want:
            problems.append(f"{path} differs: {difference(got, want)}")
    problems += [f"{path} was added" for path in sorted(set(after.files) - set(before.files))]
    said_before = {same_message(line) for line in before.warnings}
    problems += [f"says \"{line.strip()}\"" for line in dict.fromkeys(after.warnings)
                 if same_message(line) not in said_before]
    return problems


def boot_table_problems(image, boot):
    """The boot image that the catalog points at must carry a table that describes it there:
    the primary descriptor's sector, its own sector, its length, the sum of its words from byte
    64 on."""
    info = run(["isoinfo", "-d", "-i", image]).stdout.decode(errors="replace")
    match = re.search(r"Bootoff\s+\S+\s+(\d+)", info)
    if not match:
        return ["the boot catalog names no boot image"]
    sector = int(match[1])
    with open(image, "rb") as disc:
        disc.seek(sector * 2048)
        stored = disc.read(len(boot))
    tail = boot[64:] + bytes(-len(boot[64:]) % 4)
    checksum = sum(struct.unpack(f"<{len(tail) // 4}I", tail)) & 0xFFFFFFFF
    want = struct.pack("<4I", 16, sector, len(boot), checksum)
    got = stored[8:24]
    if got == want:
        return []
    fields = ["descriptor sector", "own sector", "length", "checksum"]
    return [f"boot information table: {name} is {g} where {w} was expected"
            for name, g, w in zip(fields, struct.unpack("<4I", got), struct.unpack("<4I", want))
            if g != w]


# --- The cycle --------------------------------------------------------------------------------

class Report:
    def __init__(self):
        self.failures = 0
        self.checks = 0

    def line(self, subject, problems):
        self.checks += 1
        if problems:
            self.failures += 1
            print(f"{subject}: FAIL: {'; '.join(problems)}", flush=True)
        else:
            print(f"{subject}: ok", flush=True)


def kavix_list(kavix, image):
    result = run([kavix, "list", image])
    if result.returncode != 0:
        raise Failure(f"kavix list exited {result.returncode}: {last_line(result.stderr)}")
    return len(result.stdout.splitlines())


def extract_and_edit(kavix, image, files):
    """Extracts the image, checks that every file came out whole, and writes the edits over the
    extracted files. Returns the folder's view before the edits (kavix's view as a reader)."""
    result = run([kavix, "extract", image])
    if result.returncode != 0:
        raise Failure(f"kavix extract exited {result.returncode}: {last_line(result.stderr)}")
    folder = image.parent / ("@" + image.name)
    before = View(files_in(folder))
    problems = compare(before, before, files, files, set())
    if problems:
        raise Failure("; ".join(problems))
    paths = {source: path for path, source in identify(before.files, files).items() if source}
    for source, data in edited(files).items():
        if data != files[source]:
            (folder / paths[source]).write_bytes(data)
    return before


def rebuild(kavix, image, mode):
    result = run([kavix, "rebuild", image, *MODES[mode]])
    if result.returncode != 0:
        raise Failure(f"kavix rebuild exited {result.returncode}: {last_line(result.stderr)}")
    return image.parent / ("NEW-" + image.name)


def read_back(report, subject, readers, originals, new_image, files, optional):
    expected = edited(files)
    for name, read in readers.items():
        if isinstance(originals[name], Failure):
            report.line(f"{subject} {name}", [f"original image: {originals[name]}"])
            continue
        try:
            after = read(new_image)
        except Failure as failure:
            report.line(f"{subject} {name}", [str(failure)])
            continue
        report.line(f"{subject} {name}", compare(originals[name], after, files, expected, optional))


def master_image(kind, image):
    """Masters the image; returns the files it holds. A compressed kind must have compressed the
    files it edits, or it would test nothing."""
    files = kind.make(source_files(kind), image)
    if kind.decompressing_readers_only:
        stored = isoinfo(["-R"])(image).files
        for path in ["GROW.BIN", "SUB/SHRINK.BIN"]:
            if not stored.get(path, b"").startswith(ZISOFS_MAGIC):
                raise Failure(f"{path} was not stored compressed")
    return files


def read_originals(readers, image):
    """Each reader's view of the original image, or why it could not read it (kavix's view is
    its extraction's)."""
    originals = {}
    for name, read in readers.items():
        if name != "kavix":
            try:
                originals[name] = read(image)
            except Failure as failure:
                originals[name] = failure
    return originals


def run_kind(report, kind, kavix, work):
    folder = work / kind.name
    folder.mkdir()
    image = folder / f"{kind.name}.iso"
    optional = {HIDDEN, JOLIET_HIDDEN} if "hide" in kind.extras else set()
    try:
        files = master_image(kind, image)
        rows = kavix_list(kavix, image)
        readers = readers_for(kind, image, kavix)
        originals = read_originals(readers, image)
        originals["kavix"] = extract_and_edit(kavix, image, files)
    except Failure as failure:
        report.line(kind.name, [str(failure)])
        return
    report.line(f"{kind.name} list and extract ({rows} rows)", [])
    for mode in MODES:
        subject = f"{kind.name} {mode}"
        try:
            new_image = rebuild(kavix, image, mode)
        except Failure as failure:
            report.line(subject, [str(failure)])
            continue
        read_back(report, subject, readers, originals, new_image, files, optional)
        if BOOT in files:
            report.line(f"{subject} boot information table",
                        boot_table_problems(new_image, edited(files)[BOOT]))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("kavix", type=Path, help="the kavix program to test")
    parser.add_argument("kinds", nargs="*", help="image kinds to run (default: all)")
    parser.add_argument("--keep", action="store_true", help="keep the work folder and name it")
    args = parser.parse_intermixed_args()
    names = [kind.name for kind in KINDS]
    if unknown := [name for name in args.kinds if name not in names]:
        parser.error(f"no kind {', '.join(unknown)}; kinds: {' '.join(names)}")
    kinds = [kind for kind in KINDS if not args.kinds or kind.name in args.kinds]
    kavix = args.kavix.resolve()
    work = Path(tempfile.mkdtemp(prefix="kavix-iso-corpus-"))
    report = Report()
    started = time.monotonic()
    try:
        for kind in kinds:
            run_kind(report, kind, kavix, work)
    finally:
        if args.keep:
            print(f"work folder: {work}")
        else:
            remove(work)
    print(f"{report.checks - report.failures} of {report.checks} checks passed "
          f"in {time.monotonic() - started:.1f} s")
    return 1 if report.failures else 0


if __name__ == "__main__":
    sys.exit(main())
