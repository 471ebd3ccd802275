// The lowest layer's registrations with the object factory: what `smart_pointer<T>::alloc`
// gives for each type on this platform.
#pragma once

class base_factory;

// The portable classes the system registers when it builds its factory, in their order.
void register_system_types(base_factory& factory);
// The value and synchronisation classes the system registers when it starts the process.
void register_process_types(base_factory& factory);
