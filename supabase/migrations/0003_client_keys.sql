-- A key the application picks for each row it inserts, so that an insert sent again after its
-- answer was lost finds the row it made instead of adding a second one (the insert is an
-- upsert on this key that ignores duplicates). Rows written before, or by other clients, keep
-- a null key: a unique index lets any number of nulls through.

alter table public.topics add column if not exists client_key uuid;
alter table public.roadmap_items add column if not exists client_key uuid;
alter table public.progress add column if not exists client_key uuid;

create unique index if not exists topics_client_key_idx on public.topics (client_key);
create unique index if not exists roadmap_items_client_key_idx
    on public.roadmap_items (client_key);
create unique index if not exists progress_client_key_idx on public.progress (client_key);

-- Users get topics' columns one by one (is_public stays the service role's).
grant insert (client_key) on public.topics to authenticated;
