"""Roles of the local services; see ../run.py."""
