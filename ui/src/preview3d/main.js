// The 3D skin preview comes with the full interface.
