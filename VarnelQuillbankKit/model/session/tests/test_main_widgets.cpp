/*
 * Runs the tests under a QApplication, which widgets need.
 */
#include <QApplication>

#include "test_main.h"

int main(int argc, char** argv) { return vqtest::testsLaufen<QApplication>(argc, argv); }
