// The system's registrations with the object factory: what `smart_pointer<T>::alloc` gives for
// each type on this platform. The process-wide default factory is made with both sets too.
#pragma once

class base_factory;

// The portable classes the system registers when it builds its factory, in their order.
void register_system_types(base_factory& factory);
// The six cloneable classes the system registers when it starts the process, in their order:
// create, application_bias, command_line, manual_reset_event, mutex, event.
void register_process_types(base_factory& factory);
