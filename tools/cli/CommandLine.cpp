// SPDX-License-Identifier: MIT
// The command line: its commands and options, parsed with CLI11, and the
// command they name run.
#include "CommandLine.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Commands.h"
#include "Generate.h"
#include "KeyCache.h"
#include "Matching.h"
#include "Messages.h"
#include "Options.h"

namespace ssocred {
namespace {

// --passphrase-file and --passphrase-fd, for a command that reads or writes
// files. There is no option for the passphrase itself, nor one naming an
// environment variable: other users can see both.
void AddPassphraseOptions(CLI::App* command, Options& options) {
  // Kept so that the descriptor option can exclude it: a command takes its passphrase from one of
  // the two, not both.
  CLI::Option* file = command->add_option(
      "--passphrase-file", options.passphrase.file,
      "read the passphrase of an encrypted file from the first line of this file");
  command
      ->add_option("--passphrase-fd", options.passphrase.fd,
                   "read the passphrase of an encrypted file from the first line of this open "
                   "file descriptor")
      ->check(CLI::NonNegativeNumber)
      ->excludes(file);
}

// --remember[=DURATION], for a command that may derive a file's key. A flag
// that takes its value only after "=", so that the word after it stays a
// FILE.
void AddRememberOption(CLI::App* command, std::string& duration) {
  command
      ->add_flag("--remember", duration,
                 "keep the key of an encrypted file in the kernel's keyring for DURATION (90, 30s, "
                 "5m, 1h; default 5m), so that the next commands need no passphrase")
      ->type_name("[=DURATION]");
}

// The default file, for a command given none: $SSOCRED_FILE.
const char* DefaultFile() {
  // A variable that is set but empty counts as not set, so callers have only null to test for.
  const char* file = std::getenv("SSOCRED_FILE");
  return file && *file ? file : nullptr;
}

// The usage line of the (sub)command that was being parsed, with the full
// command name.
std::string Usage(const CLI::App& app) {
  // Without an argument, get_subcommands gives the commands that were parsed, so before parsing,
  // or when no command was recognized, this stays the application itself.
  const CLI::App* command = &app;
  for (const CLI::App* sub : app.get_subcommands()) command = sub;
  const std::string help = command->help();
  std::size_t start = help.find("Usage: ");
  if (start == std::string::npos) return "Usage: ssocred --help";
  start += 7;
  // Cuts the one line out of the whole help text. For a command that line starts with the
  // command's own name, so the program's name is put in front: "show [OPTIONS]" is returned as
  // "Usage: ssocred show [OPTIONS]".
  const std::string usage = help.substr(start, help.find('\n', start) - start);
  return command == &app ? "Usage: " + usage : "Usage: ssocred " + usage;
}

// show, set and rm take NAME [FILE]; with --position, [NAME] [FILE], where a
// lone word is the file. Says that NAME is missing, or nothing; a missing
// FILE is the default file's to fill.
std::string PlaceMatchWords(Options& options) {
  // The parser fills NAME before FILE, so in "rm --position 2 a.xml" the word a.xml arrives as the
  // name. As a position is given and the file is empty, it is moved to the file and the name is
  // cleared. With two words both stay where they are. This has to run before the default file is
  // filled in, since a filled file would stop the move.
  CredentialMatch& match = options.match;
  if (match.position > 0 && options.file.empty() && match.name) {
    options.file = *match.name;
    match.name.reset();
  }
  return !match.name && match.position == 0 ? "NAME is required" : "";
}

}  // namespace

// Declares every command with its options, parses the arguments, completes the options and runs
// the one command named, whose result is returned. The variables declared here are bound to the
// parser by reference, so they must live until the parse and the whenGiven actions are done. After
// parsing the order counts: presence actions, placing of the match words, default files, key
// settings, help, passphrases, then the command. To add a command, register it, put it in the
// option loops that apply and give it a line in the dispatch at the end.
int RunCommandLine(int argc, char** argv) {
  Options options;
  CLI::App app("Lists, checks and edits single-sign-on credential files.", "ssocred");
  app.set_version_flag("--version", std::string("ssocred ") + SSOCRED_VERSION);
  // Exactly one command is needed; without one the parse fails and ends in a usage error.
  app.require_subcommand(1);

  // FILE and FILES are optional: DefaultFile fills them after parsing.
  std::vector<const CLI::App*> withFile, withFiles;
  const auto addFile = [&](CLI::App* command) {
    command->add_option("FILE", options.file,
                        "the credential file (- for standard input; default: $SSOCRED_FILE)");
    // Recording the command here is what makes the default file apply to it after the parse.
    withFile.push_back(command);
  };
  const auto addFiles = [&](CLI::App* command) {
    command->add_option("FILES", options.files,
                        "the credential files (- for standard input; default: $SSOCRED_FILE)");
    withFiles.push_back(command);
  };
  // Options whose presence matters, with what to do when given.
  std::vector<std::pair<CLI::Option*, std::function<void()>>> whenGiven;
  // One set of strings serves show, set and rm, because only one of these commands is parsed in a
  // run.
  std::string matchName, matchOwner, matchApplicationID, matchApplicationType;
  const auto addMatch = [&](CLI::App* command, const std::string& prefix) {
    // NAME must be declared before addFile declares FILE, as positional words are handed out in
    // the order of declaration. The text goes to the optional only if the option was given, which
    // keeps an empty name apart from no name.
    whenGiven.emplace_back(
        command->add_option("NAME", matchName,
                            "the credential's name (may be left out with --position)"),
        [&] { options.match.name = matchName; });
    addFile(command);
    command
        ->add_option("--position", options.match.position,
                     "only the credential at this position of the file (from 1, as list "
                     "--positions shows)")
        ->check(CLI::PositiveNumber);
    // The prefix keeps these options apart from those that give new field texts: set passes
    // "match-" and so has --match-owner, while show and rm pass nothing and have --owner.
    whenGiven.emplace_back(command->add_option("--" + prefix + "owner", matchOwner,
                                               "only the credential of this owner"),
                           [&] { options.match.owner = matchOwner; });
    whenGiven.emplace_back(command->add_option("--" + prefix + "application-id", matchApplicationID,
                                               "only the credential with this application "
                                               "identifier"),
                           [&] { options.match.applicationID = matchApplicationID; });
    whenGiven.emplace_back(
        command->add_option("--" + prefix + "application-type", matchApplicationType,
                            "only the credential with this application type"),
        [&] { options.match.applicationType = matchApplicationType; });
  };
  const auto addValueSource = [&](CLI::App* command) {
    // Reading the value, leaving it empty and generating it exclude one another. With none of them
    // given, the choice of where the value comes from is left to the command.
    CLI::Option* fromStdin = command->add_flag(
        "--value-from-stdin", options.valueFromStdin,
        "read the value from standard input, even a terminal (one trailing line feed is dropped)");
    CLI::Option* empty =
        command->add_flag("--empty-value", options.emptyValue, "the value is empty")
            ->excludes(fromStdin);
    CLI::Option* generate =
        command
            ->add_flag("--generate", options.generate,
                       "generate a random value: 24 characters, of every class unless told")
            ->excludes(fromStdin)
            ->excludes(empty);
    // The options that shape or print a generated value need --generate, so that a stray --length
    // is an error instead of being ignored.
    command->add_option("--length", options.length, "the generated value's length (default 24)")
        ->check(CLI::Range(1, 4095))
        ->needs(generate);
    // A comma-separated word is split first and each part is then checked against the known class
    // names, so one unknown part refuses the whole option.
    CLI::Option* characters =
        command
            ->add_option("--characters", options.characters,
                         "the character classes of the generated value, separated by commas "
                         "(default: all)")
            ->delimiter(',')
            ->check(CLI::IsMember(CharacterClassNames()))
            ->needs(generate);
    // Two ways of choosing the classes could contradict each other, so only one may be given.
    command->add_flag("--no-symbols", options.noSymbols, "no symbols in the generated value")
        ->excludes(characters)
        ->needs(generate);
    command
        ->add_flag("--print-value", options.printValue,
                   "print the generated value on standard output, once")
        ->needs(generate);
  };
  const auto addForce = [&](CLI::App* command) {
    command->add_flag("--force", options.force,
                      "replace a file without write permission, with several hard links, or "
                      "whose owner and group cannot be kept");
  };
  const auto addDisplay = [&](CLI::App* command) {
    CLI::Option* format =
        command
            ->add_option("--format", options.format,
                         "table, tsv or json (default: a table on a terminal, tsv otherwise)")
            ->check(CLI::IsMember({"table", "tsv", "json"}));
    // Excluded together with --format even when that says tsv too, so the two can never disagree.
    command->add_flag("--tsv", options.tsv, "the same as --format tsv")->excludes(format);
    command->add_flag("--no-header", options.noHeader, "no header line in a table or tsv");
    command->add_flag("--show-values", options.showValues,
                      "show values, except those marked as a password or hidden");
    command->add_flag("--show-secrets", options.showSecrets,
                      "show every value, passwords and hidden ones included");
    command->add_flag("--positions", options.positions,
                      "show each credential's position in its file (for --position)");
  };

  // Where dedupe and format write; a terminal only when asked.
  const auto addOutput = [&](CLI::App* command) {
    CLI::Option* output =
        command->add_option("-o,--output", options.output,
                            "write here instead of standard output (- for standard output)");
    // In place and -o both name the destination, so they exclude each other; --to-terminal
    // concerns standard output and is refused with in place as well.
    CLI::Option* inPlace = command
                               ->add_flag("-i,--in-place", options.inPlace,
                                          "replace FILE with the output, as -o FILE does")
                               ->excludes(output);
    command
        ->add_flag("--to-terminal", options.toTerminal,
                   "write every value to standard output even when it is a terminal")
        ->excludes(inPlace);
  };

  CLI::App* list = app.add_subcommand("list", "list the credentials of files (values masked)");
  addFiles(list);
  addDisplay(list);

  CLI::App* check = app.add_subcommand(
      "check", "check that files are credential arrays, and list what a rewrite would lose");
  addFiles(check);

  CLI::App* find = app.add_subcommand("find", "list the credentials with a given name");
  // Declared before FILE, so that the first word is the name and the second the file.
  find->add_option("NAME", options.name, "the credential name")->required();
  addFile(find);
  addDisplay(find);

  CLI::App* dedupe = app.add_subcommand("dedupe", "remove duplicate credentials");
  addFile(dedupe);
  addOutput(dedupe);
  addForce(dedupe);

  CLI::App* format = app.add_subcommand("format", "write a file again in the writer's form");
  addFile(format);
  addOutput(format);
  addForce(format);

  CLI::App* add = app.add_subcommand(
      "add",
      "append a credential to a file (created when missing); the value is asked for on the "
      "terminal, or read from standard input when that is not one");
  addFile(add);
  // The table gives each field's option name, help and place in Options through a pointer to
  // member, so a field added to the table gets its option here and in set without further code.
  for (const TextField& field : kTextFields) {
    CLI::Option* option = add->add_option(field.option, options.*field.given, field.addHelp);
    if (field.requiredByAdd) option->required();
  }
  // Kept because two options declared further down refer to it: --kdf needs it and --plain
  // excludes it.
  CLI::Option* encryptNew = add->add_flag(
      "--encrypt", options.encrypt,
      "create a missing file encrypted (the new passphrase is asked twice on the terminal); an "
      "existing file must be encrypted already");
  add->add_flag("--password", options.password, "the value is a password");
  add->add_flag("--hidden", options.hidden, "the credential is hidden");
  addValueSource(add);
  addForce(add);

  CLI::App* show = app.add_subcommand(
      "show", "print the value of one credential, and a line feed (exit 1 if none or several)");
  addMatch(show, "");
  show->add_flag("--no-newline", options.noNewline, "no line feed after the value");

  CLI::App* set = app.add_subcommand(
      "set",
      "change the fields given of one credential, or its value (asked for as add does) when "
      "none is");
  addMatch(set, "match-");
  for (const TextField& field : kTextFields) {
    // Each field gets a string of its own on the heap, since the parser writes into it long after
    // this iteration has ended. The action holds a share of it and so keeps it alive until the
    // actions have run.
    auto text = std::make_shared<std::string>();
    // Refers to a member of options, not to something local to the loop, so the action may use it
    // later. A field not given leaves its optional empty, which differs from a field given as an
    // empty text.
    std::optional<std::string>& target = options.*field.change;
    whenGiven.emplace_back(set->add_option(field.option, *text, field.setHelp),
                           [&target, text] { target = *text; });
  }
  // The flags' own storage is not read: whether each was given is.
  bool stateFlags[4] = {};
  const auto addState = [&](const char* on, const char* off, std::optional<bool>& target,
                            const char* what, bool* storage) {
    CLI::Option* yes = set->add_flag(on, storage[0], std::string("mark ") + what);
    // Giving both flags of a pair is an error. Giving neither runs no action, so the optional
    // stays empty instead of turning false.
    CLI::Option* no = set->add_flag(off, storage[1], std::string("unmark ") + what)->excludes(yes);
    whenGiven.emplace_back(yes, [&target] { target = true; });
    whenGiven.emplace_back(no, [&target] { target = false; });
  };
  addState("--password", "--no-password", options.newPassword, "the value as a password",
           &stateFlags[0]);
  addState("--hidden", "--no-hidden", options.newHidden, "the credential as hidden",
           &stateFlags[2]);
  addValueSource(set);
  addForce(set);

  CLI::App* remove = app.add_subcommand("rm", "remove one credential");
  addMatch(remove, "");
  addForce(remove);

  // Encrypted files: converted in place, so named, never standard input.
  const auto addFileInPlace = [&](CLI::App* command) {
    command->add_option("FILE", options.file, "the credential file (default: $SSOCRED_FILE)");
    withFile.push_back(command);
  };
  // The first argument is an option that must be given along with --kdf, or null when the command
  // takes --kdf by itself, as encrypt and rekey do.
  const auto addKdf = [&](CLI::Option* needs, CLI::App* command) {
    CLI::Option* kdf = command->add_option(
        "--kdf", options.kdf,
        "the new key's derivation: interactive, moderate (the default), sensitive, or a time "
        "such as 1s or 500ms that one derivation should take on this machine");
    if (needs) kdf->needs(needs);
  };
  CLI::App* encrypt = app.add_subcommand(
      "encrypt", "encrypt a file in place (the new passphrase is asked twice on the terminal)");
  addFileInPlace(encrypt);
  addKdf(nullptr, encrypt);
  addForce(encrypt);

  CLI::App* decrypt = app.add_subcommand("decrypt", "decrypt a file in place");
  addFileInPlace(decrypt);
  addForce(decrypt);

  CLI::App* rekey = app.add_subcommand(
      "rekey",
      "encrypt a file again in place under a new passphrase, salt and key derivation (the new "
      "passphrase is asked twice on the terminal)");
  addFileInPlace(rekey);
  addKdf(nullptr, rekey);
  CLI::Option* newFile = rekey->add_option(
      "--new-passphrase-file", options.newPassphrase.file,
      "read the new passphrase from the first line of this file (the same file as "
      "--passphrase-file keeps the passphrase)");
  rekey
      ->add_option("--new-passphrase-fd", options.newPassphrase.fd,
                   "read the new passphrase from the first line of this open file descriptor "
                   "(after the old one's line when it is the same)")
      ->check(CLI::NonNegativeNumber)
      ->excludes(newFile);
  addForce(rekey);
  // For add a key derivation can be chosen only together with --encrypt.
  addKdf(encryptNew, add);

  // This loop and the next one set the same member but give different help: here --plain decides
  // the form of the output, there it permits writing a file that is already plain.
  for (CLI::App* command : {dedupe, format}) {
    command->add_flag("--plain", options.plain,
                      "write the output in plain text even when the input is encrypted, or when "
                      "a passphrase is given for a plain input");
  }
  for (CLI::App* command : {add, set, remove}) {
    CLI::Option* plain = command->add_flag(
        "--plain", options.plain,
        "let a plain file be written although a passphrase is given (an encrypted file stays "
        "encrypted)");
    // Asking for a new file to be encrypted and for plain writing at once would be contradictory.
    if (command == add) plain->excludes(encryptNew);
  }
  for (CLI::App* command :
       {list, check, find, dedupe, format, add, show, set, remove, encrypt, decrypt, rekey}) {
    AddPassphraseOptions(command, options);
  }

  // Empty means that --remember was not given. The string is shared by the commands below; decrypt
  // is not among them, since it leaves a plain file that needs no key.
  std::string remember;
  for (CLI::App* command :
       {list, check, find, dedupe, format, add, show, set, remove, encrypt, rekey}) {
    AddRememberOption(command, remember);
  }

  CLI::App* forget = app.add_subcommand(
      "forget", "drop the key of FILE that --remember kept, or every key it kept when no FILE");
  // Declared directly and not through addFile, so an absent FILE stays empty and keeps its own
  // meaning, every kept key, instead of becoming the default file.
  forget->add_option("FILE", options.file, "the encrypted file (no default)");

  std::string helpTopic;
  CLI::App* help = app.add_subcommand("help", "print the usage of ssocred or of a command");
  help->add_option("COMMAND", helpTopic, "the command");

  // An option before the command: the tool has only --help and --version.
  const auto unknownOption = [&](const std::string& word) {
    // The suggestion is left out of the message when no word is close enough and the result is
    // empty.
    std::string closest = ClosestWord(word, {"--help", "--version"});
    // A short option: the long one it would abbreviate.
    if (closest.empty() && word.size() == 2) {
      // The cast to unsigned char is needed because tolower is undefined for negative values,
      // which a byte from 0x80 up can be as a plain char. Both -v and -V lead to --version.
      const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(word[1])));
      if (letter == 'v') closest = "--version";
    }
    std::cerr << "ssocred: unknown option '" << word << "'"
              << (closest.empty() ? "" : "; did you mean '" + closest + "'?") << '\n'
              << Usage(app) << '\n';
    return kUsage;
  };

  // A word where a command belongs that names none: said as such, with the
  // command that was probably meant.
  std::vector<std::string> commands;
  // With a filter, get_subcommands looks at all declared commands and not only at the parsed ones.
  // It must run after the last add_subcommand, or a command declared later would be called
  // unknown.
  for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; })) {
    commands.push_back(command->get_name());
  }
  const auto unknownCommand = [&](const std::string& word) {
    const std::string closest = ClosestWord(word, commands);
    std::cerr << "ssocred: unknown command '" << word << "'"
              << (closest.empty() ? "" : "; did you mean '" + closest + "'?") << '\n'
              << Usage(app) << '\n';
    return kUsage;
  };
  // Looks only as far as the command, before CLI11 sees anything, to give clearer messages.
  // "ssocred lst a.xml" stops at lst as an unknown command; "ssocred list --bogus" leaves the loop
  // at list, and --bogus is the parser's to refuse. Help, version, "-", "--" and empty words are
  // passed over and left to the parser too.
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "-h" || word == "--help" || word == "--version" || word == "-" || word == "--") {
      continue;
    }
    if (!word.empty() && word[0] == '-') return unknownOption(word);
    if (word.empty()) continue;
    if (std::find(commands.begin(), commands.end(), word) == commands.end()) {
      return unknownCommand(word);
    }
    break;
  }

  try {
    // CLI11 reports help and version requests as exceptions derived from ParseError, so their
    // handlers must come before the general one. For them app.exit prints the text and returns the
    // exit code; real errors get this tool's own message and usage line.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << "ssocred: " << e.what() << '\n' << Usage(app) << '\n';
    return kUsage;
  }
  // The parser's variables cannot tell an option given as empty from one not given, but the count
  // can. Matching and changes therefore reach their optionals only here, after a successful parse.
  for (const auto& [option, apply] : whenGiven) {
    if (option->count() > 0) apply();
  }
  // Taken after the parse, so that later usage errors show the line of the command in use.
  options.usage = Usage(app);
  for (const CLI::App* command : {show, set, remove}) {
    if (!command->parsed()) continue;
    // Comes before the default files: in "show --position 2 a.xml" the lone word has to become the
    // file before an empty one is looked for.
    if (const std::string missing = PlaceMatchWords(options); !missing.empty()) {
      return UsageError(options.usage, missing);
    }
  }

  // FILE and FILES default to $SSOCRED_FILE; forget's FILE has no default.
  for (const CLI::App* command : withFile) {
    // Only the command in use is completed, and only if it got no file, so a file on the command
    // line wins over the environment variable.
    if (!command->parsed() || !options.file.empty()) continue;
    if (!DefaultFile()) {
      return UsageError(options.usage, "no FILE given, and SSOCRED_FILE is not set");
    }
    options.file = DefaultFile();
  }
  for (const CLI::App* command : withFiles) {
    if (!command->parsed() || !options.files.empty()) continue;
    if (!DefaultFile()) {
      return UsageError(options.usage, "no FILES given, and SSOCRED_FILE is not set");
    }
    options.files.push_back(DefaultFile());
  }

  // Keys kept in the kernel's keyring are always tried; --remember keeps
  // the keys derived now.
  options.passphrase.keys = &options.keys;
  // Warnings go to standard error, so they do not mix with output that another program may read.
  options.keys.warn = [](const std::string& message) {
    std::cerr << "ssocred: " << message << '\n';
  };
  if (!remember.empty()) {
    std::string error;
    // CLI11 gives a flag without a value as "true".
    if (remember == "true") remember = "5m";
    // A duration that cannot be read is a usage error and ends the run before any passphrase is
    // read or file touched.
    if (!ParseDuration(remember, options.keys.rememberSeconds, error)) {
      return UsageError(options.usage, "--remember: " + error);
    }
  }

  // Answered before the passphrases are read, as help needs no file and no key.
  if (help->parsed()) {
    // app.help() would give the help of the command parsed, "help" itself.
    if (helpTopic.empty()) {
      return Print(app.get_formatter()->make_help(&app, "ssocred", CLI::AppFormatMode::Normal));
    }
    // Checked first because CLI11 throws when asked for a subcommand it does not have, and that
    // would be outside the try block above.
    if (std::find(commands.begin(), commands.end(), helpTopic) == commands.end()) {
      return unknownCommand(helpTopic);
    }
    return Print(app.get_subcommand(helpTopic)->help("ssocred"));
  }

  // A passphrase file or descriptor is read before anything else, so that a
  // descriptor shared with standard input gives its first line to it.
  // The new passphrase's line comes after the old one's on a shared one.
  for (const PassphraseSource* source : {&options.passphrase, &options.newPassphrase}) {
    // The first failure ends the run before any command has started; a warning is only printed and
    // the run goes on.
    if (std::string error; !source->ReadGiven(error)) return Fail(error);
    if (!source->Warning().empty()) std::cerr << "ssocred: warning: " << source->Warning() << '\n';
  }

  // At most one of these tests holds, as the parser accepted exactly one command, so their order
  // does not matter.
  if (list->parsed()) return List(options);
  if (check->parsed()) return Check(options);
  if (find->parsed()) return Find(options);
  if (dedupe->parsed()) return Dedupe(options);
  if (format->parsed()) return Format(options);
  if (add->parsed()) return Add(options);
  if (show->parsed()) return Show(options);
  if (set->parsed()) return Set(options);
  if (remove->parsed()) return Remove(options);
  if (encrypt->parsed()) return Encrypt(options);
  if (decrypt->parsed()) return Decrypt(options);
  if (rekey->parsed()) return Rekey(options);
  if (forget->parsed()) return Forget(options);
  // Reached only if a command is declared above but has no line in this list.
  return kUsage;
}

}  // namespace ssocred
