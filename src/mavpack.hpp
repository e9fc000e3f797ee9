// Entry point, usage text and option parsing.
#pragma once

// Option flags, set by process_args before the first file and only read
// afterwards. o_extra starts at 1: trailing data is copied unless -a.
extern int o_compress;
extern int o_decompress;
extern int o_quiet;
extern int o_noisy;
extern int o_crc;
extern int o_extra;
extern int o_junk;
extern int num_files;
// Index of the "--" that ends the options, or argc when there is none: every
// argument after it is a file name, even one that begins with "-".
extern int options_end;

bool process_args(int argc, char** argv);

// The whole run: banner, options, threshold, files. Returns the exit status.
int mavpack_main(int argc, char** argv);

// Puts every flag back to its start value (the tests run many command lines
// in one process).
void reset_options();
