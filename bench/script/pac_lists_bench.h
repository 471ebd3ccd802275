// The PAC rows with closures and long lists beside node: printed after the other PAC rows of
// bench_script.
#pragma once

// Runs the given number of rounds (none when 0) and prints the medians and ratios.
void pac_lists_beside_node(int rounds);
