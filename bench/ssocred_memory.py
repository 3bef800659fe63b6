#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Peak resident memory of `ssocred check`, `ssocred list` and `ssocred format`
on generated credential arrays of 100,000 and 1,000,000 credentials, against
the file's size; then of `check` and `list` on a foreign file of 2,500,000
`<a/>` elements (10 MB, each a finding of the lossless check), with the time
check takes and how much it writes to standard error.
Usage: bench/ssocred_memory.py PATH/TO/ssocred [COUNT ...]"""
import os
import subprocess
import sys
import tempfile

FOREIGN_ELEMENTS = 2500000


def credential(i):
    # About 280 bytes, with escaped characters and non-ASCII text.
    return ('<SSOCredential name="intranet-%06d" applicationType="web" '
            'applicationID="portal%d.example.org" owner="user&amp;%d">'
            '<SSOCredentialDescriptor name="login" type="password" validator="none" '
            'hiddenState="false" passwordState="true"/>secret-value-%08d-caf\u00e9'
            '</SSOCredential>') % (i, i % 97, i % 1000, i * 7919)


def measure(tool, command, path, folder):
    """Peak RSS in bytes, seconds and bytes of standard error of one run,
    measured from a fresh Python child (ru_maxrss of the children is the
    largest of any child so far)."""
    errors = os.path.join(folder, 'stderr')
    line = subprocess.run(
        [sys.executable, '-c',
         'import resource, subprocess, sys, time\n'
         'with open(sys.argv[1], "wb") as errors:\n'
         '    start = time.monotonic()\n'
         '    code = subprocess.run(sys.argv[2:], stdout=subprocess.DEVNULL,\n'
         '                          stderr=errors).returncode\n'
         '    seconds = time.monotonic() - start\n'
         'print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss, seconds, code)',
         errors, tool, command, path],
        check=True, capture_output=True, text=True).stdout.split()
    if int(line[2]) not in (0, 1):
        sys.exit('%s %s %s exited %s' % (tool, command, path, line[2]))
    return int(line[0]) * 1024, float(line[1]), os.path.getsize(errors)


def main():
    tool = sys.argv[1]
    counts = [int(n) for n in sys.argv[2:]] or [100000, 1000000]
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, 'file.xml')
        for count in counts:
            with open(path, 'w', encoding='utf-8') as f:
                f.write('<ArrayOfSSOCredential>')
                for i in range(count):
                    f.write('\n' + credential(i))
                f.write('</ArrayOfSSOCredential>')
            size = os.path.getsize(path)
            for command in ('check', 'list', 'format'):
                peak, _, _ = measure(tool, command, path, folder)
                print('%-6s %8d credentials, %6.1f MB file: peak %6.1f MB, %.2fx the file'
                      % (command, count, size / 1e6, peak / 1e6, peak / size))
        with open(path, 'w') as f:
            f.write('<r>' + '<a/>' * FOREIGN_ELEMENTS + '</r>')
        size = os.path.getsize(path)
        for command in ('check', 'list'):
            peak, seconds, errors = measure(tool, command, path, folder)
            print('%-6s %d <a/>, %6.1f MB file: peak %6.1f MB, %.2fx the file, %.2f s, '
                  '%d bytes on stderr'
                  % (command, FOREIGN_ELEMENTS, size / 1e6, peak / 1e6, peak / size, seconds,
                     errors))


if __name__ == '__main__':
    main()
