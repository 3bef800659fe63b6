#!/usr/bin/env python3
"""Peak resident memory of `ssocred check` and `ssocred format` on generated
credential arrays of 100,000 and 1,000,000 credentials, against the file's
size. Usage: bench/ssocred_memory.py PATH/TO/ssocred [COUNT ...]"""
import os
import resource
import subprocess
import sys
import tempfile


def credential(i):
    # About 280 bytes, with escaped characters and non-ASCII text.
    return ('<SSOCredential name="intranet-%06d" applicationType="web" '
            'applicationID="portal%d.example.org" owner="user&amp;%d">'
            '<SSOCredentialDescriptor name="login" type="password" validator="none" '
            'hiddenState="false" passwordState="true"/>secret-value-%08d-caf\u00e9'
            '</SSOCredential>') % (i, i % 97, i % 1000, i * 7919)


def main():
    tool = sys.argv[1]
    counts = [int(n) for n in sys.argv[2:]] or [100000, 1000000]
    with tempfile.TemporaryDirectory() as folder:
        for count in counts:
            path = os.path.join(folder, 'array.xml')
            with open(path, 'w', encoding='utf-8') as f:
                f.write('<ArrayOfSSOCredential>')
                for i in range(count):
                    f.write('\n' + credential(i))
                f.write('</ArrayOfSSOCredential>')
            size = os.path.getsize(path)
            for command in ('check', 'format'):
                # ru_maxrss of the children is the largest of any child so far,
                # so each run is measured from a fresh Python child.
                peak = subprocess.run(
                    [sys.executable, '-c',
                     'import resource, subprocess, sys\n'
                     'subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, check=True)\n'
                     'print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)',
                     tool, command, path],
                    check=True, capture_output=True, text=True).stdout
                peak_bytes = int(peak) * 1024
                print('%-6s %8d credentials, %6.1f MB file: peak %6.1f MB, %.2fx the file'
                      % (command, count, size / 1e6, peak_bytes / 1e6, peak_bytes / size))


if __name__ == '__main__':
    main()
