"""What the Windows modules under Wine share: the prefix's drives, and
programs started there."""
import os
import subprocess
import tempfile


def unix_path(path):
    """The Unix path of a Windows path on one of the prefix's drives."""
    drive, rest = path[:2].lower(), path[2:].replace('\\', '/').lstrip('/')
    root = os.path.realpath(os.path.join(os.environ['WINEPREFIX'], 'dosdevices', drive))
    return os.path.join(root, rest)


def windows_path(path):
    """The Windows path of a Unix path, as Wine's drive Z: names it."""
    return 'Z:' + os.path.abspath(path).replace('/', '\\')


def wine(args, stdin=None, env=None):
    """(exit code, standard output, standard error) of a Windows program started under Wine."""
    run = subprocess.run([os.environ['KESTROVE_WINE']] + args, input=stdin, capture_output=True,
                         env=dict(os.environ, **(env or {})))
    return run.returncode, run.stdout.decode('utf-8', 'replace'), run.stderr.decode('utf-8', 'replace')


def start(command_line, stdin=None):
    """(exit code, standard output, standard error) of a command line started as win_command starts it."""
    with tempfile.TemporaryDirectory() as folder:
        exit_code = os.path.join(folder, 'exit-code.txt')
        _, out, err = wine([os.environ['KESTROVE_RUN'], windows_path(exit_code), command_line], stdin)
        with open(exit_code, encoding='ascii') as f:
            return int(f.read()), out, err
