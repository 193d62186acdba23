# fish completion for framehold-cli: its commands, each command's options,
# and file names where a command takes files.
set -l commands shortcut format config upload usage hashes window game capture import run desktop-shortcut
complete -c framehold-cli -f
complete -c framehold-cli -n "not __fish_seen_subcommand_from $commands" -l help -d 'show the help'
complete -c framehold-cli -n "not __fish_seen_subcommand_from $commands" -l version -d 'show the version'
complete -c framehold-cli -n "not __fish_seen_subcommand_from $commands" -a shortcut -d 'parse a key combination'
complete -c framehold-cli -n "not __fish_seen_subcommand_from $commands" -a format -d 'canonical text of a key combination'
complete -c framehold-cli -n "not __fish_seen_subcommand_from $commands" -a config -d 'show or change the configuration'
complete -c framehold-cli -n "not __fish_seen_subcommand_from $commands" -a upload -d 'upload a file'
complete -c framehold-cli -n "not __fish_seen_subcommand_from $commands" -a usage -d "the account's storage usage"
complete -c framehold-cli -n "not __fish_seen_subcommand_from $commands" -a hashes -d 'hashes of the stored media'
complete -c framehold-cli -n "not __fish_seen_subcommand_from $commands" -a window -d 'the frontmost window'
complete -c framehold-cli -n "not __fish_seen_subcommand_from $commands" -a game -d 'game name for a title'
complete -c framehold-cli -n "not __fish_seen_subcommand_from $commands" -a capture -d 'capture a display as PNG'
complete -c framehold-cli -n "not __fish_seen_subcommand_from $commands" -a run -d 'capture without a tray'
complete -c framehold-cli -n "not __fish_seen_subcommand_from $commands" -a import -d 'upload screenshot folders'
complete -c framehold-cli -n "not __fish_seen_subcommand_from $commands" -a desktop-shortcut -d "the shortcut in GNOME's settings"

complete -c framehold-cli -n "__fish_seen_subcommand_from $commands" -l help -d 'show the help'
complete -c framehold-cli -n "__fish_seen_subcommand_from run" -l shortcut -x -d 'key combination'
complete -c framehold-cli -n "__fish_seen_subcommand_from run upload usage hashes import" -l server -x -d 'service URL'
set -l config_subcommands set-shortcut set-key clear-key set-sound set-notify set-steam-names
complete -c framehold-cli -n "__fish_seen_subcommand_from config; and not __fish_seen_subcommand_from $config_subcommands" -a "$config_subcommands"
complete -c framehold-cli -n "__fish_seen_subcommand_from set-sound set-steam-names; and __fish_is_nth_token 3" -a 'on off'
complete -c framehold-cli -n "__fish_seen_subcommand_from set-notify; and __fish_is_nth_token 3" -a 'failures all none'
complete -c framehold-cli -n "__fish_seen_subcommand_from desktop-shortcut; and __fish_is_nth_token 2" -a 'show add remove'
complete -c framehold-cli -n "__fish_seen_subcommand_from upload" -F
complete -c framehold-cli -n "__fish_seen_subcommand_from upload import" -l game -x -d 'game name'
complete -c framehold-cli -n "__fish_seen_subcommand_from upload" -l captured-at -x -d 'RFC 3339 time'
complete -c framehold-cli -n "__fish_seen_subcommand_from game" -l title -x -d 'window title'
complete -c framehold-cli -n "__fish_seen_subcommand_from game" -l app -x -d 'application name'
complete -c framehold-cli -n "__fish_seen_subcommand_from capture" -l at -x -d 'point X,Y'
complete -c framehold-cli -n "__fish_seen_subcommand_from capture" -s o -l output -r -F -d 'PNG file, or -'
complete -c framehold-cli -n "__fish_seen_subcommand_from import" -F
complete -c framehold-cli -n "__fish_seen_subcommand_from import" -l jobs -x -d 'uploads at a time'
complete -c framehold-cli -n "__fish_seen_subcommand_from import" -l dry-run -d 'upload nothing'
complete -c framehold-cli -n "__fish_seen_subcommand_from import" -l watch -d 'keep watching the folders'
