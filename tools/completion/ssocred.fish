# SPDX-License-Identifier: MIT
# Fish completion for ssocred: its commands, the options of each, the values
# of options that take a fixed set, and files. One block per command, each
# listing every option of that command's --help (ManPageCompletionTest
# checks that they agree): to add an option, add its line to the block of
# every command that has it.

# Whether the command being completed is $argv[1]: the first word after
# ssocred that is not an option (the tool itself has no option that takes a
# value). With an empty $argv[1]: whether no command has been given yet.
function __ssocred_using
    set -l words (commandline -opc)
    set -e words[1]
    for word in $words
        string match -q -- '-*' $word; and continue
        test "$word" = "$argv[1]"
        return
    end
    test -z "$argv[1]"
end

complete -c ssocred -f

# No command yet
complete -c ssocred -n '__ssocred_using ""' -s h -l help -d 'print the usage and exit'
complete -c ssocred -n '__ssocred_using ""' -l version -d 'print the version and exit'
complete -c ssocred -n '__ssocred_using ""' -a list -d 'list the credentials of files (values masked)'
complete -c ssocred -n '__ssocred_using ""' -a check -d 'check that files are credential arrays'
complete -c ssocred -n '__ssocred_using ""' -a find -d 'list the credentials with a given name'
complete -c ssocred -n '__ssocred_using ""' -a dedupe -d 'remove duplicate credentials'
complete -c ssocred -n '__ssocred_using ""' -a format -d 'write a file again in the writer\'s form'
complete -c ssocred -n '__ssocred_using ""' -a add -d 'append a credential to a file'
complete -c ssocred -n '__ssocred_using ""' -a show -d 'print the value of one credential'
complete -c ssocred -n '__ssocred_using ""' -a set -d 'change the fields or the value of one credential'
complete -c ssocred -n '__ssocred_using ""' -a rm -d 'remove one credential'
complete -c ssocred -n '__ssocred_using ""' -a encrypt -d 'encrypt a file in place'
complete -c ssocred -n '__ssocred_using ""' -a decrypt -d 'decrypt a file in place'
complete -c ssocred -n '__ssocred_using ""' -a rekey -d 'encrypt a file again under a new passphrase and key derivation'
complete -c ssocred -n '__ssocred_using ""' -a forget -d 'drop the keys that --remember kept'
complete -c ssocred -n '__ssocred_using ""' -a help -d 'print the usage of ssocred or of a command'

# list
complete -c ssocred -n '__ssocred_using list' -F
complete -c ssocred -n '__ssocred_using list' -s h -l help -d 'print the usage of the command'
complete -c ssocred -n '__ssocred_using list' -l format -x -a 'table tsv json' -d 'the output format'
complete -c ssocred -n '__ssocred_using list' -l tsv -d 'the same as --format tsv'
complete -c ssocred -n '__ssocred_using list' -l no-header -d 'no header line in a table or tsv'
complete -c ssocred -n '__ssocred_using list' -l show-values -d 'show values, except passwords and hidden ones'
complete -c ssocred -n '__ssocred_using list' -l show-secrets -d 'show every value'
complete -c ssocred -n '__ssocred_using list' -l passphrase-file -r -F -d 'read the passphrase from a file'
complete -c ssocred -n '__ssocred_using list' -l passphrase-fd -x -d 'read the passphrase from a descriptor'
complete -c ssocred -n '__ssocred_using list' -l remember -d 'keep the key in the kernel keyring (=DURATION, default 5m)'
complete -c ssocred -n '__ssocred_using list' -l positions -d 'show each credential\'s position in its file'

# check
complete -c ssocred -n '__ssocred_using check' -F
complete -c ssocred -n '__ssocred_using check' -s h -l help -d 'print the usage of the command'
complete -c ssocred -n '__ssocred_using check' -l passphrase-file -r -F -d 'read the passphrase from a file'
complete -c ssocred -n '__ssocred_using check' -l passphrase-fd -x -d 'read the passphrase from a descriptor'
complete -c ssocred -n '__ssocred_using check' -l remember -d 'keep the key in the kernel keyring (=DURATION, default 5m)'

# find
complete -c ssocred -n '__ssocred_using find' -F
complete -c ssocred -n '__ssocred_using find' -s h -l help -d 'print the usage of the command'
complete -c ssocred -n '__ssocred_using find' -l format -x -a 'table tsv json' -d 'the output format'
complete -c ssocred -n '__ssocred_using find' -l tsv -d 'the same as --format tsv'
complete -c ssocred -n '__ssocred_using find' -l no-header -d 'no header line in a table or tsv'
complete -c ssocred -n '__ssocred_using find' -l show-values -d 'show values, except passwords and hidden ones'
complete -c ssocred -n '__ssocred_using find' -l show-secrets -d 'show every value'
complete -c ssocred -n '__ssocred_using find' -l passphrase-file -r -F -d 'read the passphrase from a file'
complete -c ssocred -n '__ssocred_using find' -l passphrase-fd -x -d 'read the passphrase from a descriptor'
complete -c ssocred -n '__ssocred_using find' -l remember -d 'keep the key in the kernel keyring (=DURATION, default 5m)'
complete -c ssocred -n '__ssocred_using find' -l positions -d 'show each credential\'s position in its file'

# dedupe
complete -c ssocred -n '__ssocred_using dedupe' -F
complete -c ssocred -n '__ssocred_using dedupe' -s h -l help -d 'print the usage of the command'
complete -c ssocred -n '__ssocred_using dedupe' -s o -l output -r -F -d 'write here instead of standard output'
complete -c ssocred -n '__ssocred_using dedupe' -l force -d 'replace a file that would otherwise be refused'
complete -c ssocred -n '__ssocred_using dedupe' -l plain -d 'write plain text even from an encrypted input'
complete -c ssocred -n '__ssocred_using dedupe' -l passphrase-file -r -F -d 'read the passphrase from a file'
complete -c ssocred -n '__ssocred_using dedupe' -l passphrase-fd -x -d 'read the passphrase from a descriptor'
complete -c ssocred -n '__ssocred_using dedupe' -l remember -d 'keep the key in the kernel keyring (=DURATION, default 5m)'
complete -c ssocred -n '__ssocred_using dedupe' -s i -l in-place -d 'replace FILE with the output'
complete -c ssocred -n '__ssocred_using dedupe' -l to-terminal -d 'write every value even to a terminal'

# format
complete -c ssocred -n '__ssocred_using format' -F
complete -c ssocred -n '__ssocred_using format' -s h -l help -d 'print the usage of the command'
complete -c ssocred -n '__ssocred_using format' -s o -l output -r -F -d 'write here instead of standard output'
complete -c ssocred -n '__ssocred_using format' -l force -d 'replace a file that would otherwise be refused'
complete -c ssocred -n '__ssocred_using format' -l plain -d 'write plain text even from an encrypted input'
complete -c ssocred -n '__ssocred_using format' -l passphrase-file -r -F -d 'read the passphrase from a file'
complete -c ssocred -n '__ssocred_using format' -l passphrase-fd -x -d 'read the passphrase from a descriptor'
complete -c ssocred -n '__ssocred_using format' -l remember -d 'keep the key in the kernel keyring (=DURATION, default 5m)'
complete -c ssocred -n '__ssocred_using format' -s i -l in-place -d 'replace FILE with the output'
complete -c ssocred -n '__ssocred_using format' -l to-terminal -d 'write every value even to a terminal'

# add
complete -c ssocred -n '__ssocred_using add' -F
complete -c ssocred -n '__ssocred_using add' -s h -l help -d 'print the usage of the command'
complete -c ssocred -n '__ssocred_using add' -l name -x -d 'the credential name'
complete -c ssocred -n '__ssocred_using add' -l application-type -x -d 'its application type'
complete -c ssocred -n '__ssocred_using add' -l application-id -x -d 'its application identifier'
complete -c ssocred -n '__ssocred_using add' -l owner -x -d 'its owner'
complete -c ssocred -n '__ssocred_using add' -l descriptor-name -x -d 'the descriptor name'
complete -c ssocred -n '__ssocred_using add' -l type -x -d 'the descriptor type'
complete -c ssocred -n '__ssocred_using add' -l validator -x -d 'the descriptor validator'
complete -c ssocred -n '__ssocred_using add' -l password -d 'the value is a password'
complete -c ssocred -n '__ssocred_using add' -l hidden -d 'the credential is hidden'
complete -c ssocred -n '__ssocred_using add' -l value-from-stdin -d 'read the value from standard input'
complete -c ssocred -n '__ssocred_using add' -l empty-value -d 'the value is empty'
complete -c ssocred -n '__ssocred_using add' -l force -d 'replace a file that would otherwise be refused'
complete -c ssocred -n '__ssocred_using add' -l passphrase-file -r -F -d 'read the passphrase from a file'
complete -c ssocred -n '__ssocred_using add' -l passphrase-fd -x -d 'read the passphrase from a descriptor'
complete -c ssocred -n '__ssocred_using add' -l remember -d 'keep the key in the kernel keyring (=DURATION, default 5m)'
complete -c ssocred -n '__ssocred_using add' -l generate -d 'generate a random value'
complete -c ssocred -n '__ssocred_using add' -l length -x -d 'the generated value\'s length (default 24)'
complete -c ssocred -n '__ssocred_using add' -l characters -x -a 'lower upper digits symbols' -d 'the character classes of the generated value'
complete -c ssocred -n '__ssocred_using add' -l no-symbols -d 'no symbols in the generated value'
complete -c ssocred -n '__ssocred_using add' -l print-value -d 'print the generated value on standard output, once'
complete -c ssocred -n '__ssocred_using add' -l encrypt -d 'create a missing file encrypted'
complete -c ssocred -n '__ssocred_using add' -l kdf -x -a 'interactive moderate sensitive' -d 'the new key\'s derivation, or a time such as 1s'
complete -c ssocred -n '__ssocred_using add' -l plain -d 'write a plain file although a passphrase is given'

# show
complete -c ssocred -n '__ssocred_using show' -F
complete -c ssocred -n '__ssocred_using show' -s h -l help -d 'print the usage of the command'
complete -c ssocred -n '__ssocred_using show' -l owner -x -d 'only the credential of this owner'
complete -c ssocred -n '__ssocred_using show' -l application-id -x -d 'only the credential with this application identifier'
complete -c ssocred -n '__ssocred_using show' -l application-type -x -d 'only the credential with this application type'
complete -c ssocred -n '__ssocred_using show' -l no-newline -d 'no line feed after the value'
complete -c ssocred -n '__ssocred_using show' -l passphrase-file -r -F -d 'read the passphrase from a file'
complete -c ssocred -n '__ssocred_using show' -l passphrase-fd -x -d 'read the passphrase from a descriptor'
complete -c ssocred -n '__ssocred_using show' -l remember -d 'keep the key in the kernel keyring (=DURATION, default 5m)'
complete -c ssocred -n '__ssocred_using show' -l position -x -d 'only the credential at this position (list --positions)'

# set
complete -c ssocred -n '__ssocred_using set' -F
complete -c ssocred -n '__ssocred_using set' -s h -l help -d 'print the usage of the command'
complete -c ssocred -n '__ssocred_using set' -l match-owner -x -d 'only the credential of this owner'
complete -c ssocred -n '__ssocred_using set' -l match-application-id -x -d 'only the credential with this application identifier'
complete -c ssocred -n '__ssocred_using set' -l match-application-type -x -d 'only the credential with this application type'
complete -c ssocred -n '__ssocred_using set' -l name -x -d 'the new name'
complete -c ssocred -n '__ssocred_using set' -l application-type -x -d 'the new application type'
complete -c ssocred -n '__ssocred_using set' -l application-id -x -d 'the new application identifier'
complete -c ssocred -n '__ssocred_using set' -l owner -x -d 'the new owner'
complete -c ssocred -n '__ssocred_using set' -l descriptor-name -x -d 'the descriptor new name'
complete -c ssocred -n '__ssocred_using set' -l type -x -d 'the descriptor new type'
complete -c ssocred -n '__ssocred_using set' -l validator -x -d 'the descriptor new validator'
complete -c ssocred -n '__ssocred_using set' -l password -d 'mark the value as a password'
complete -c ssocred -n '__ssocred_using set' -l no-password -d 'unmark the value as a password'
complete -c ssocred -n '__ssocred_using set' -l hidden -d 'mark the credential as hidden'
complete -c ssocred -n '__ssocred_using set' -l no-hidden -d 'unmark the credential as hidden'
complete -c ssocred -n '__ssocred_using set' -l value-from-stdin -d 'read the value from standard input'
complete -c ssocred -n '__ssocred_using set' -l empty-value -d 'the value is empty'
complete -c ssocred -n '__ssocred_using set' -l force -d 'replace a file that would otherwise be refused'
complete -c ssocred -n '__ssocred_using set' -l passphrase-file -r -F -d 'read the passphrase from a file'
complete -c ssocred -n '__ssocred_using set' -l passphrase-fd -x -d 'read the passphrase from a descriptor'
complete -c ssocred -n '__ssocred_using set' -l remember -d 'keep the key in the kernel keyring (=DURATION, default 5m)'
complete -c ssocred -n '__ssocred_using set' -l generate -d 'generate a random value'
complete -c ssocred -n '__ssocred_using set' -l length -x -d 'the generated value\'s length (default 24)'
complete -c ssocred -n '__ssocred_using set' -l characters -x -a 'lower upper digits symbols' -d 'the character classes of the generated value'
complete -c ssocred -n '__ssocred_using set' -l no-symbols -d 'no symbols in the generated value'
complete -c ssocred -n '__ssocred_using set' -l print-value -d 'print the generated value on standard output, once'
complete -c ssocred -n '__ssocred_using set' -l position -x -d 'only the credential at this position (list --positions)'
complete -c ssocred -n '__ssocred_using set' -l plain -d 'write a plain file although a passphrase is given'

# rm
complete -c ssocred -n '__ssocred_using rm' -F
complete -c ssocred -n '__ssocred_using rm' -s h -l help -d 'print the usage of the command'
complete -c ssocred -n '__ssocred_using rm' -l owner -x -d 'only the credential of this owner'
complete -c ssocred -n '__ssocred_using rm' -l application-id -x -d 'only the credential with this application identifier'
complete -c ssocred -n '__ssocred_using rm' -l application-type -x -d 'only the credential with this application type'
complete -c ssocred -n '__ssocred_using rm' -l force -d 'replace a file that would otherwise be refused'
complete -c ssocred -n '__ssocred_using rm' -l passphrase-file -r -F -d 'read the passphrase from a file'
complete -c ssocred -n '__ssocred_using rm' -l passphrase-fd -x -d 'read the passphrase from a descriptor'
complete -c ssocred -n '__ssocred_using rm' -l remember -d 'keep the key in the kernel keyring (=DURATION, default 5m)'
complete -c ssocred -n '__ssocred_using rm' -l position -x -d 'only the credential at this position (list --positions)'
complete -c ssocred -n '__ssocred_using rm' -l plain -d 'write a plain file although a passphrase is given'

# encrypt
complete -c ssocred -n '__ssocred_using encrypt' -F
complete -c ssocred -n '__ssocred_using encrypt' -s h -l help -d 'print the usage of the command'
complete -c ssocred -n '__ssocred_using encrypt' -l force -d 'replace a file that would otherwise be refused'
complete -c ssocred -n '__ssocred_using encrypt' -l passphrase-file -r -F -d 'read the passphrase from a file'
complete -c ssocred -n '__ssocred_using encrypt' -l passphrase-fd -x -d 'read the passphrase from a descriptor'
complete -c ssocred -n '__ssocred_using encrypt' -l remember -d 'keep the key in the kernel keyring (=DURATION, default 5m)'
complete -c ssocred -n '__ssocred_using encrypt' -l kdf -x -a 'interactive moderate sensitive' -d 'the new key\'s derivation, or a time such as 1s'

# rekey
complete -c ssocred -n '__ssocred_using rekey' -F
complete -c ssocred -n '__ssocred_using rekey' -s h -l help -d 'print the usage of the command'
complete -c ssocred -n '__ssocred_using rekey' -l force -d 'replace a file that would otherwise be refused'
complete -c ssocred -n '__ssocred_using rekey' -l passphrase-file -r -F -d 'read the passphrase from a file'
complete -c ssocred -n '__ssocred_using rekey' -l passphrase-fd -x -d 'read the passphrase from a descriptor'
complete -c ssocred -n '__ssocred_using rekey' -l remember -d 'keep the key in the kernel keyring (=DURATION, default 5m)'
complete -c ssocred -n '__ssocred_using rekey' -l new-passphrase-file -r -F -d 'read the new passphrase from a file'
complete -c ssocred -n '__ssocred_using rekey' -l new-passphrase-fd -x -d 'read the new passphrase from a descriptor'
complete -c ssocred -n '__ssocred_using rekey' -l kdf -x -a 'interactive moderate sensitive' -d 'the new key\'s derivation, or a time such as 1s'

# decrypt
complete -c ssocred -n '__ssocred_using decrypt' -F
complete -c ssocred -n '__ssocred_using decrypt' -s h -l help -d 'print the usage of the command'
complete -c ssocred -n '__ssocred_using decrypt' -l force -d 'replace a file that would otherwise be refused'
complete -c ssocred -n '__ssocred_using decrypt' -l passphrase-file -r -F -d 'read the passphrase from a file'
complete -c ssocred -n '__ssocred_using decrypt' -l passphrase-fd -x -d 'read the passphrase from a descriptor'

# forget
complete -c ssocred -n '__ssocred_using forget' -F
complete -c ssocred -n '__ssocred_using forget' -s h -l help -d 'print the usage of the command'

# help
complete -c ssocred -n '__ssocred_using help' -s h -l help -d 'print the usage of the command'
complete -c ssocred -n '__ssocred_using help' -a 'list check find dedupe format add show set rm encrypt decrypt rekey forget help'
