// The PAC rows beside node: printed after the benchmarks of bench_script.
#pragma once

// Runs the given number of rounds (none when 0) and prints the medians and ratios.
void pac_beside_node(int rounds);
