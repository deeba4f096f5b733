#pragma once

class Form_Header;
class Form_Login;
class Form_Rack;
class Form_Test;

// The program's windows, each created once and reached through here.
struct Windows {
    Form_Login* login = nullptr;
    Form_Test* test = nullptr;
    Form_Header* header = nullptr;
    Form_Rack* rack = nullptr;
};
