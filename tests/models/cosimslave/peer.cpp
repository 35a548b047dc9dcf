// A partner program that takes its pipe handles from its command line (program, model
// name, read handle, write handle, then perhaps -batch and a suffix). It writes its
// arguments to "peer.args", one a line, takes one integer parameter k and answers every
// exchange with k times its one input until the master goes away.
#include "kvnutils.h"

#include <cstdlib>
#include <fstream>

int main(int argc, char** argv) {
    {
        std::ofstream arguments("peer.args");
        for (int i = 0; i < argc; ++i) arguments << argv[i] << "\n";
    }
    if (argc < 4) return 2;
    int handles[2] = {std::atoi(argv[2]), std::atoi(argv[3])};
    int nreals = 0, nints = 1, ninputs = 1, noutputs = 1;
    int k = 0;
    slavehandshake(handles, &nreals, nullptr, &nints, &k, &ninputs, &noutputs);
    for (;;) {
        double input = 0.0;
        int flag = 0;
        slavegetinputs(handles, &ninputs, &input, &flag);
        double output = k * input;
        slavesendoutputs(handles, &noutputs, &output);
    }
}
