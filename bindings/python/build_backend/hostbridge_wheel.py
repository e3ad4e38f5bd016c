"""Wheels of the hostbridge Python package, written without any build tool.

One writer for both ways a wheel is made: pip building from the source tree
(this module is the tree's build backend, named in pyproject.toml with
backend-path, so that pip needs nothing from a package index), and
scripts/dist, which adds the native library for each platform.

A wheel is a zip: the package's files, then NAME-VERSION.dist-info/ with
METADATA, WHEEL and RECORD (a sha256 and size for every file but RECORD
itself). Entries are sorted, carry one time stamp and fixed modes, so one
tree gives the same bytes.
"""
import base64
import hashlib
import os
import re
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)  # bindings/python
PACKAGE = "hostbridge"
GENERATOR = "hostbridge_wheel 1.0"
EARLIEST_ZIP_TIME = 315532800  # 1980-01-01, the earliest a zip entry can carry


# ---- the [project] table ---------------------------------------------------

def _parse_value(text):
    text = text.strip()
    if text.startswith('"'):
        return re.match(r'"((?:[^"\\]|\\.)*)"', text).group(1).encode().decode("unicode_escape")
    if text.startswith("["):
        return [m.group(1) for m in re.finditer(r'"((?:[^"\\]|\\.)*)"', text)]
    if text.startswith("{"):
        return {m.group(1): m.group(2) for m in re.finditer(r'(\w+)\s*=\s*"([^"]*)"', text)}
    return text


def _project_table_by_hand(text):
    """The [project] table of a pyproject.toml as this tree writes it (plain
    strings, arrays of strings, one-line tables), for Pythons before 3.11."""
    table, key, pending = {}, None, ""
    inside = False
    for line in text.splitlines():
        stripped = line.strip()
        if stripped.startswith("[") and not pending and "=" not in stripped:
            inside = stripped == "[project]"
            continue
        if not inside or (not stripped and not pending) or stripped.startswith("#"):
            continue
        if pending:
            pending += " " + stripped
        else:
            key, _, pending = stripped.partition("=")
            key, pending = key.strip(), pending.strip()
        if pending.startswith("[") and not pending.rstrip().endswith("]"):
            continue
        table[key] = _parse_value(pending)
        pending = ""
    return table


def project_metadata(source=SOURCE):
    """The [project] table of source/pyproject.toml."""
    path = os.path.join(source, "pyproject.toml")
    with open(path, "rb") as f:
        data = f.read()
    try:
        import tomllib
    except ImportError:
        return _project_table_by_hand(data.decode("utf-8"))
    return tomllib.loads(data.decode("utf-8"))["project"]


def metadata_text(project, source=SOURCE):
    """METADATA (core metadata 2.1) from the [project] table."""
    lines = [
        "Metadata-Version: 2.1",
        f"Name: {project['name']}",
        f"Version: {project['version']}",
    ]
    if "description" in project:
        lines.append(f"Summary: {project['description']}")
    if "requires-python" in project:
        lines.append(f"Requires-Python: {project['requires-python']}")
    licence = project.get("license")
    if isinstance(licence, dict) and "text" in licence:
        lines.append(f"License: {licence['text']}")
    for classifier in project.get("classifiers", []):
        lines.append(f"Classifier: {classifier}")
    body = ""
    readme = project.get("readme")
    if isinstance(readme, str):
        with open(os.path.join(source, readme), encoding="utf-8") as f:
            body = f.read()
        lines.append("Description-Content-Type: text/markdown")
    text = "\n".join(lines) + "\n"
    if body:
        text += "\n" + body
    return text


# ---- the files -------------------------------------------------------------

def package_files(source=SOURCE):
    """The pure package: (path in the wheel, bytes) of every file under
    source/hostbridge but compiled caches and native libraries."""
    found = []
    root = os.path.join(source, PACKAGE)
    for here, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if d != "__pycache__")
        for name in sorted(files):
            if name.endswith((".pyc", ".pyo", ".so", ".dll")) or ".so." in name:
                continue
            path = os.path.join(here, name)
            rel = os.path.relpath(path, source).replace(os.sep, "/")
            with open(path, "rb") as f:
                found.append((rel, f.read()))
    return found


def record_hash(data):
    digest = hashlib.sha256(data).digest()
    return "sha256=" + base64.urlsafe_b64encode(digest).rstrip(b"=").decode("ascii")


def wheel_name(project, tag):
    name = re.sub(r"[-_.]+", "_", project["name"]).lower()
    return f"{name}-{project['version']}-{tag}.whl", f"{name}-{project['version']}.dist-info"


def write_wheel(out_dir, files, tag, purelib, epoch=None, source=SOURCE, executables=(),
                licence=None):
    """Writes NAME-VERSION-TAG.whl into out_dir from files, a list of (path
    in the wheel, bytes); paths in executables get mode 0755; licence (bytes)
    is the dist-info's LICENSE, by default the project's. Returns the wheel's
    file name."""
    project = project_metadata(source)
    filename, dist_info = wheel_name(project, tag)
    wheel_text = (
        "Wheel-Version: 1.0\n"
        f"Generator: {GENERATOR}\n"
        f"Root-Is-Purelib: {'true' if purelib else 'false'}\n"
        f"Tag: {tag}\n"
    )
    entries = dict(files)
    entries[f"{dist_info}/METADATA"] = metadata_text(project, source).encode("utf-8")
    entries[f"{dist_info}/WHEEL"] = wheel_text.encode("ascii")
    if licence is None:
        for path in (os.path.join(source, "LICENSE"),
                     os.path.join(os.path.dirname(os.path.dirname(source)), "LICENSE")):
            if os.path.exists(path):
                with open(path, "rb") as f:
                    licence = f.read()
                break
    if licence is not None:
        entries[f"{dist_info}/LICENSE"] = licence
    record_path = f"{dist_info}/RECORD"
    names = sorted(entries)
    record = "".join(f"{n},{record_hash(entries[n])},{len(entries[n])}\n" for n in names)
    record += f"{record_path},,\n"
    entries[record_path] = record.encode("utf-8")
    # RECORD last, as installers expect it after the files it lists.
    order = names + [record_path]

    if epoch is None:
        epoch = int(os.environ.get("SOURCE_DATE_EPOCH", EARLIEST_ZIP_TIME))
    stamp = time.gmtime(max(epoch, EARLIEST_ZIP_TIME))[:6]
    os.makedirs(out_dir, exist_ok=True)
    target = os.path.join(out_dir, filename)
    with zipfile.ZipFile(target + ".part", "w") as z:
        for name in order:
            info = zipfile.ZipInfo(name, stamp)
            mode = 0o755 if name in executables else 0o644
            info.external_attr = (0o100000 | mode) << 16
            info.create_system = 3
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, entries[name], compresslevel=9)
    os.replace(target + ".part", target)
    return filename


# ---- the build backend (PEP 517, PEP 660) ----------------------------------

def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_editable(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    """The pure package, for any platform: the native library is found at
    run time (HOSTBRIDGE_LIBRARY, beside the package, or the system's
    search). The platform wheels with the library inside come from
    `make dist`."""
    return write_wheel(wheel_directory, package_files(), "py3-none-any", purelib=True)


def build_editable(wheel_directory, config_settings=None, metadata_directory=None):
    """A wheel whose one file puts this source folder on the path."""
    pth = (SOURCE + "\n").encode("utf-8")
    return write_wheel(wheel_directory, [(f"__editable__.{PACKAGE}.pth", pth)], "py3-none-any",
                       purelib=True)


def build_sdist(sdist_directory, config_settings=None):
    """The source folder as NAME-VERSION.tar.gz, with PKG-INFO."""
    import gzip
    import io
    import tarfile

    project = project_metadata()
    base = f"{re.sub(r'[-_.]+', '_', project['name']).lower()}-{project['version']}"
    epoch = int(os.environ.get("SOURCE_DATE_EPOCH", EARLIEST_ZIP_TIME))
    members = [(f"{base}/PKG-INFO", metadata_text(project).encode("utf-8"))]
    for rel in ("pyproject.toml", "README.md"):
        with open(os.path.join(SOURCE, rel), "rb") as f:
            members.append((f"{base}/{rel}", f.read()))
    with open(os.path.abspath(__file__), "rb") as f:
        members.append((f"{base}/build_backend/hostbridge_wheel.py", f.read()))
    members += [(f"{base}/{rel}", data) for rel, data in package_files()]
    raw = io.BytesIO()
    with tarfile.open(fileobj=raw, mode="w", format=tarfile.PAX_FORMAT) as t:
        for name, data in sorted(members):
            info = tarfile.TarInfo(name)
            info.size, info.mtime, info.mode = len(data), epoch, 0o644
            t.addfile(info, io.BytesIO(data))
    filename = base + ".tar.gz"
    with open(os.path.join(sdist_directory, filename), "wb") as out:
        with gzip.GzipFile(filename="", mode="wb", fileobj=out, mtime=0) as g:
            g.write(raw.getvalue())
    return filename
