# The sanitizers' settings every test run uses (sourced): a leak or undefined behaviour ends
# the program at once, with a stack trace.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
