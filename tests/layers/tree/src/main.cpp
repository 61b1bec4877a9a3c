/*
 * An empty main that pulls in headers from two folders.
 */
#include "USB/framework/Bus.h"
#include "extra/Loose.h"
int main() {}
