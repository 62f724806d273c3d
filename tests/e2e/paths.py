"""Where the end-to-end tests find things: their own folder, the interpreter for their helpers, and what the build
tells them through ctest's environment (the test certificate, the artifacts folder)."""

import os
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPO = HERE.parent.parent
PYTHON = "/usr/bin/python3"  # the interpreter that has python3-dbus and python3-gi


def artifacts_dir():
    """Where tests keep files for a person to look at: CORVALE_E2E_ARTIFACTS, else beside the binary."""
    path = os.environ.get("CORVALE_E2E_ARTIFACTS")
    if not path:
        binary = os.environ.get("CORVALE_BINARY")
        path = str(Path(binary).resolve().parent / "e2e-artifacts") if binary else str(REPO / "build-e2e/e2e-artifacts")
    Path(path).mkdir(parents=True, exist_ok=True)
    return Path(path)


def tls_dir():
    """The folder of the test certificate that the loopback build trusts (tools/make-test-cert.sh)."""
    path = os.environ.get("CORVALE_E2E_TLS_DIR")
    if not path or not Path(path, "cert.pem").is_file():
        raise AssertionError("CORVALE_E2E_TLS_DIR must name the folder of the test certificate that the binary "
                             "was built to trust (cmake -DCORVALE_TEST_TLS_CERT=...; run through ctest)")
    return Path(path)
